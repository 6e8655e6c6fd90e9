import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lumo.Views

// The assistant's sheet. Signed out it is the account form (login, sign-up, e-mail code);
// signed in it is the composer: a brief, the sound permission, and send, which closes the sheet
// and has the studio make a new version with the assistant (a revision of the selected shot when
// a version is on show). Every account action runs in ZephraAccount, off the main thread.
//
// Shown inside the window's Sheet, which hands itself over as `sheet`; `studio` is the Studio.
Item {
    id: panel
    property Studio studio: null
    property var sheet: null

    // A version is on show: the brief revises only the selected shot.
    readonly property bool revising: studio !== null && studio.active >= 0
    readonly property int shotNumber: studio !== null ? studio.selected + 1 : 1

    readonly property alias account: account
    readonly property alias composer: composer

    implicitWidth: Theme.sheetWidth
    implicitHeight: column.implicitHeight + 2 * Theme.sheetPadding
    focus: true

    // Return presses the form's main button wherever the focus is in the sheet (the brief
    // editor keeps Return for its new lines).
    Keys.onReturnPressed: if (!account.signedIn) panel.submit()
    Keys.onEnterPressed: if (!account.signedIn) panel.submit()

    ZephraBrief { id: composer }
    ZephraAccount { id: account }

    function dismiss() {
        if (sheet)
            sheet.close()
    }

    // "发送并生成新版本": the trimmed brief, the sheet closed, then the studio's make.
    function send() {
        if (!composer.sendable)
            return
        const brief = composer.trimmed
        const audio = composer.audio
        const kind = revising ? "edit" : "cut"
        const target = studio
        dismiss()
        target.make(kind, brief, audio)
    }

    // The form's main button, also on Return in its fields.
    function submit() {
        if (mainButton.enabled)
            account.authenticate(account.mode)
    }

    // Escape closes the sheet like "取消" does, also while an account action is in flight: the
    // action is abandoned (the sheet's account goes with it, and drops its late outcome).
    Connections {
        target: panel.sheet
        function onAboutToHide() { account.abandon() }
    }

    // The first field to type in, whenever the part on show changes.
    function focusFirst() {
        if (!account.known)
            return
        if (account.signedIn)
            briefEditor.forceActiveFocus()
        else if (account.mode === "confirm")
            codeField.forceActiveFocus()
        else if (emailField.text === "")
            emailField.forceActiveFocus()
        else
            passwordField.forceActiveFocus()
    }
    Connections {
        target: account
        function onKnownChanged() { panel.focusFirst() }
        function onSignedInChanged() { panel.focusFirst() }
        function onModeChanged() { panel.focusFirst() }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.ink
        radius: panel.sheet ? Theme.radiusSheet : 0
    }

    ColumnLayout {
        id: column
        x: Theme.sheetPadding
        y: Theme.sheetPadding
        width: panel.width - 2 * Theme.sheetPadding
        spacing: Theme.sheetSpacing

        Text {
            textFormat: Text.PlainText
            objectName: "zephraHeading"
            text: "GPT-6.3 Zephra"
            color: Theme.yellow
            font.pixelSize: Theme.textTitle
            font.weight: Font.Bold
        }

        // ---- Signed out: the account form ----
        ColumnLayout {
            id: form
            objectName: "accountForm"
            visible: account.known && !account.signedIn
            // While an action is in flight the fields and the form's own buttons wait; "取消"
            // (and Escape) stay, and abandon it.
            readonly property bool waiting: account.loading
            spacing: Theme.formSpacing
            Layout.fillWidth: true

            Text {
                textFormat: Text.PlainText
                objectName: "formTitle"
                text: account.title
                color: Theme.white
                font.pixelSize: Theme.textLarge
                font.weight: Font.DemiBold
            }

            PlainField {
                boxed: true
                font.pixelSize: Theme.textLabel
                id: emailField
                objectName: "emailField"
                placeholderText: "邮箱"
                text: account.email
                enabled: account.mode !== "confirm" && !form.waiting
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                Layout.fillWidth: true
                onTextEdited: account.email = text
                onAccepted: panel.submit()
            }

            PlainField {
                boxed: true
                font.pixelSize: Theme.textLabel
                id: codeField
                objectName: "codeField"
                enabled: !form.waiting
                visible: account.mode === "confirm"
                placeholderText: "邮箱验证码"
                text: account.code
                inputMethodHints: Qt.ImhNoPredictiveText
                Layout.fillWidth: true
                onTextEdited: account.code = text
                onAccepted: panel.submit()
            }

            PlainField {
                boxed: true
                font.pixelSize: Theme.textLabel
                id: passwordField
                objectName: "passwordField"
                enabled: !form.waiting
                visible: account.mode !== "confirm"
                placeholderText: "密码"
                echoMode: TextInput.Password
                passwordCharacter: "•"
                text: account.password
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                Layout.fillWidth: true
                onTextEdited: account.password = text
                onAccepted: panel.submit()
            }

            Text {
                textFormat: Text.PlainText
                objectName: "formNote"
                visible: account.note !== ""
                text: account.note
                color: Theme.yellow
                font.pixelSize: Theme.textBody
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: Theme.rowSpacing
                Layout.fillWidth: true

                ZephraLink {
                    objectName: "switchMode"
                    enabled: !form.waiting
                    text: account.switchLabel
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: account.switchMode()
                }
                Item { Layout.fillWidth: true }
                Action {
                    objectName: "formCancel"
                    text: "取消"
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: {
                        account.abandon()
                        panel.dismiss()
                    }
                }
                Action {
                    id: mainButton
                    objectName: "formMain"
                    text: account.action
                    bright: true
                    enabled: account.complete && !form.waiting
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: account.authenticate(account.mode)
                }
            }
        }

        // ---- Signed in: logout, the note and the composer ----
        ColumnLayout {
            objectName: "signedIn"
            visible: account.known && account.signedIn
            spacing: Theme.sheetSpacing
            Layout.fillWidth: true

            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                ZephraLink {
                    objectName: "logout"
                    text: "退出登录"
                    enabled: !account.loading
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: account.authenticate("logout")
                }
            }

            Text {
                textFormat: Text.PlainText
                objectName: "composerNote"
                visible: account.note !== ""
                text: account.note
                color: Theme.yellow
                font.pixelSize: Theme.textBody
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            Text {
                textFormat: Text.PlainText
                objectName: "composerTitle"
                text: panel.revising ? "只改镜头 " + panel.shotNumber : "想剪一部什么样的短片？"
                color: Theme.white
                font.pixelSize: Theme.textLarge
                font.weight: Font.DemiBold
            }

            // The brief: a plain editor that grows from 3 to 6 lines, then scrolls.
            Rectangle {
                id: editorBox
                objectName: "briefBox"
                color: Theme.editorFill
                radius: Theme.radiusButton
                Layout.fillWidth: true
                implicitHeight: editorView.height + 2 * 12

                Flickable {
                    id: editorView
                    objectName: "briefView"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    readonly property real lineHeight: Math.ceil(fontMetrics.lineSpacing)
                    height: Math.max(3 * lineHeight,
                                     Math.min(6 * lineHeight, briefEditor.implicitHeight))
                    contentWidth: width
                    contentHeight: briefEditor.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: contentHeight > height

                    function follow(rect) {
                        if (rect.y < contentY)
                            contentY = rect.y
                        else if (rect.y + rect.height > contentY + height)
                            contentY = rect.y + rect.height - height
                    }

                    T.TextArea {
                        textFormat: TextEdit.PlainText
                        id: briefEditor
                        objectName: "briefEditor"
                        width: editorView.width
                        // A Templates text area does not size itself: it is as high as its text.
                        implicitHeight: contentHeight + topPadding + bottomPadding
                        padding: 0
                        wrapMode: TextEdit.Wrap
                        color: Theme.white
                        selectionColor: Theme.selection
                        selectedTextColor: Theme.white
                        font.pixelSize: Theme.textLabel
                        placeholderText: panel.revising ? "换成水流更急的一段，保留字幕"
                                                        : "用水流的特写开场，最后拉回全景"
                        placeholderTextColor: Theme.muted
                        text: composer.text
                        selectByMouse: true
                        Accessible.name: placeholderText
                        onTextChanged: composer.text = text
                        onCursorRectangleChanged: editorView.follow(cursorRectangle)
                        Keys.onTabPressed: event => { nextItemInFocusChain().forceActiveFocus(); }
                        cursorDelegate: Rectangle {
                            width: Theme.caretWidth
                            color: Theme.yellow
                            visible: briefEditor.activeFocus && briefEditor.cursorVisible
                        }

                        Text {
                            textFormat: Text.PlainText
                            x: briefEditor.leftPadding
                            y: briefEditor.topPadding
                            width: briefEditor.width - briefEditor.leftPadding - briefEditor.rightPadding
                            text: briefEditor.placeholderText
                            font: briefEditor.font
                            color: briefEditor.placeholderTextColor
                            wrapMode: Text.Wrap
                            visible: briefEditor.length === 0 && briefEditor.preeditText.length === 0
                        }
                    }
                    FontMetrics { id: fontMetrics; font: briefEditor.font }
                }
            }

            ZephraCheck {
                objectName: "audioCheck"
                text: "允许发送声音片段"
                checked: composer.audio
                onToggled: composer.audio = checked
            }

            Text {
                textFormat: Text.PlainText
                objectName: "dataNotice"
                text: "发送后，简述、素材的基本信息、抽取的少量画面和现有分镜表会传给 Zephra 服务，"
                      + "再由它交给合作的 AI 服务商处理；只有勾选上方选项时才会附带声音片段。"
                      + "素材文件本身始终留在这台电脑上。请只使用你有权分享的素材。"
                color: Theme.muted
                font.pixelSize: Theme.textSmall
                lineHeight: 1.15
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: Theme.rowSpacing
                Layout.fillWidth: true

                Text {
                    textFormat: Text.PlainText
                    objectName: "counter"
                    text: composer.counter
                    color: Theme.muted
                    font.pixelSize: Theme.textSmall
                    Layout.alignment: Qt.AlignVCenter
                }
                Item { Layout.fillWidth: true }
                Action {
                    objectName: "composerCancel"
                    text: "取消"
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: panel.dismiss()
                }
                Action {
                    objectName: "send"
                    text: "发送并生成新版本"
                    bright: true
                    enabled: composer.sendable
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: panel.send()
                }
            }
        }
    }
}
