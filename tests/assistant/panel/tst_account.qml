import QtQuick
import QtTest
import Lumo.Views

// The account form of the assistant's sheet, against the local HTTPS test service, with a
// private keyring: what is sent, what the form shows after each answer, and the rules that keep
// one action at a time.
Item {
    id: root
    width: 960
    height: 720

    Component {
        id: sheetComponent
        Sheet {
            content: Component { ZephraPanel { studio: null } }
        }
    }

    // Counts while the main thread is free to run timers.
    Timer {
        id: heartbeat
        property int beats: 0
        interval: 20
        repeat: true
        onTriggered: beats++
    }

    TestCase {
        id: test
        name: "Account"
        when: windowShown

        property var sheet: null
        property var panel: null
        property var account: null

        function init() {
            service.reset()
            service.clear()
            service.forget()
        }

        // A fresh sheet, shown, with the stored session read.
        function openSheet() {
            sheet = createTemporaryObject(sheetComponent, root)
            sheet.open()
            tryVerify(() => sheet.view !== null, 5000)
            panel = sheet.view
            account = panel.account
            tryCompare(account, "known", true, 30000)
            return panel
        }

        function item(name) {
            const found = findChild(panel, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function typeInto(name, text) {
            const field = item(name)
            field.forceActiveFocus()
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function click(name) {
            const button = item(name)
            mouseClick(button)
        }

        function settle() {
            tryCompare(account, "loading", false, 30000)
        }

        function test_signedInFollowsTheStoredSession() {
            openSheet()
            verify(!account.signedIn)
            verify(item("accountForm").visible)
            verify(!item("signedIn").visible)
            compare(item("formTitle").text, "登录 Orvik 账户")
            compare(item("formMain").text, "登录")
            compare(item("switchMode").text, "注册账户")
            sheet.close()

            service.remember(service.token)
            openSheet()
            verify(account.signedIn)
            verify(!item("accountForm").visible)
            verify(item("signedIn").visible)
            compare(item("composerTitle").text, "想剪一部什么样的短片？")
        }

        function test_oneSpacePasswordEnablesLoginAndIsSentAsTyped() {
            openSheet()
            typeInto("emailField", "  user@example.com  ")
            verify(!item("formMain").enabled, "no password yet")
            typeInto("passwordField", " ")
            verify(item("formMain").enabled, "one space is a password")
            compare(item("passwordField").echoMode, TextInput.Password)
            click("formMain")
            settle()

            const sent = service.requests("login")
            compare(sent.length, 1)
            compare(sent[0].body.email, "user@example.com")
            compare(sent[0].body.password, " ")
            compare(sent[0].authorization, "")
            verify(account.signedIn)
            compare(account.password, "")
            compare(account.note, "")
            compare(service.storedToken(), service.token)
            verify(item("signedIn").visible)
        }

        function test_returnSubmitsOnlyAFilledForm() {
            openSheet()
            typeInto("emailField", "user@example.com")
            keyClick(Qt.Key_Return)
            wait(200)
            compare(service.count("login"), 0, "no password: Return does nothing")
            typeInto("passwordField", "secret")
            keyClick(Qt.Key_Return)
            settle()
            compare(service.count("login"), 1)
            verify(account.signedIn)
        }

        function test_aSecondClickWhileWaitingDoesNothing() {
            service.answer("login", 200, JSON.stringify({ token: service.token }), 1500)
            openSheet()
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret")
            click("formMain")
            verify(account.loading)
            compare(item("formMain").text, "请稍候…")
            verify(!item("formMain").enabled)
            verify(!item("emailField").enabled)
            verify(!item("passwordField").enabled)
            verify(!item("switchMode").enabled)
            verify(item("formCancel").enabled, "取消 abandons the action")
            click("formMain")
            account.authenticate("login")
            account.authenticate("signup")
            settle()
            compare(service.count("login"), 1)
            compare(service.count("signup"), 0)
            verify(account.signedIn)
            compare(item("formMain").text, "登录")
        }

        function test_theWindowStaysResponsiveWhileTheServiceIsSlow() {
            service.answer("login", 200, JSON.stringify({ token: service.token }), 3000)
            openSheet()
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret")
            heartbeat.beats = 0
            heartbeat.start()
            click("formMain")
            verify(account.loading)
            compare(heartbeat.beats, 0, "the click returned at once")
            tryVerify(() => heartbeat.beats >= 5, 10000, "timers run while the request waits")
            verify(account.loading, "still waiting for the service")
            settle()
            heartbeat.stop()
            verify(account.signedIn)
        }

        function test_signUpThenTheEmailCode() {
            openSheet()
            click("switchMode")
            compare(account.mode, "signup")
            compare(item("formTitle").text, "注册 Orvik 账户")
            compare(item("formMain").text, "注册")
            compare(item("switchMode").text, "返回登录")
            typeInto("emailField", " new@example.com")
            typeInto("passwordField", "pass word ")
            click("formMain")
            settle()

            let sent = service.requests("signup")
            compare(sent.length, 1)
            compare(sent[0].body.email, "new@example.com")
            compare(sent[0].body.password, "pass word ")
            compare(account.mode, "confirm")
            compare(item("formTitle").text, "验证邮箱")
            compare(item("formMain").text, "验证")
            const email = item("emailField")
            verify(!email.enabled, "the address is fixed while confirming")
            compare(email.text, " new@example.com")
            verify(item("codeField").visible)
            verify(!item("passwordField").visible)
            compare(item("codeField").text, "")
            compare(account.password, "")
            compare(item("formNote").text, "请查收邮箱验证码。")
            verify(item("formNote").visible)
            verify(!item("formMain").enabled, "no code yet")

            typeInto("codeField", " 0042")
            click("formMain")
            settle()
            sent = service.requests("confirm")
            compare(sent.length, 1)
            compare(sent[0].body.email, "new@example.com")
            compare(sent[0].body.code, " 0042")
            compare(account.mode, "login")
            compare(item("codeField").text, "")
            compare(item("formNote").text, "验证完成，请登录。")
            compare(item("formTitle").text, "登录 Orvik 账户")
            verify(item("emailField").enabled)
            compare(item("emailField").text, " new@example.com")
            verify(!account.signedIn)
        }

        function test_switchingModesClearsTheForm_data() {
            return [
                { tag: "login → signup", from: "login", to: "signup", label: "注册账户" },
                { tag: "signup → login", from: "signup", to: "login", label: "返回登录" },
                { tag: "confirm → login", from: "confirm", to: "login", label: "返回登录" },
            ]
        }
        function test_switchingModesClearsTheForm(data) {
            if (data.from === "confirm")
                service.answer("signup", 200, "{\"ok\":true}")
            openSheet()
            if (data.from !== "login")
                click("switchMode")
            if (data.from === "confirm") {
                typeInto("emailField", "a@b.c")
                typeInto("passwordField", "x")
                click("formMain")
                settle()
                typeInto("codeField", "12")
            } else {
                typeInto("emailField", "a@b.c")
                typeInto("passwordField", "x")
                service.answer("login", 401, "{\"error\":\"LOGIN_FAILED\"}")
                service.answer("signup", 400, "{\"error\":\"InvalidPassword\"}")
                click("formMain")
                settle()
                typeInto("passwordField", "again")
            }
            compare(account.mode, data.from)
            verify(account.note !== "")
            compare(item("switchMode").text, data.label)
            click("switchMode")
            compare(account.mode, data.to)
            compare(account.note, "")
            compare(account.password, "")
            compare(account.code, "")
            compare(item("passwordField").text, "")
            compare(account.email, "a@b.c", "the address stays")
        }

        function test_failedLogins_data() {
            return [
                { tag: "no token in the reply", status: 200, body: "{\"session\":\"x\"}",
                  note: "未获取登录凭据。" },
                { tag: "wrong password", status: 401, body: "{\"error\":\"LOGIN_FAILED\"}",
                  note: "登录失败，请检查邮箱和密码。" },
                { tag: "a token of the wrong form", status: 200, body: "{\"token\":\"ABC\"}",
                  note: "登录失败" },
                { tag: "e-mail not verified", status: 403, body: "{\"error\":\"EmailUnverified\"}",
                  note: "请先完成邮箱验证。" },
            ]
        }
        function test_failedLogins(data) {
            service.answer("login", data.status, data.body)
            openSheet()
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "wrong")
            click("formMain")
            settle()
            compare(service.count("login"), 1)
            verify(!account.signedIn)
            verify(item("accountForm").visible)
            compare(item("formNote").text, data.note)
            verify(item("formNote").visible)
            compare(item("passwordField").text, "", "the password is cleared")
            compare(account.mode, "login")
            compare(item("emailField").text, "user@example.com")
            compare(service.storedToken(), "")
            verify(item("formMain").enabled === false, "no password left")
        }

        function test_aServiceThatIsNotThereIsANote() {
            service.answer("login", 200, "{\"token\":", 0)  // not JSON: the reader's own error
            openSheet()
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret")
            click("formMain")
            settle()
            verify(account.note !== "")
            verify(!account.signedIn)
        }

        function test_logoutSendsTheStoredToken() {
            service.remember(service.token)
            openSheet()
            verify(account.signedIn)
            click("logout")
            settle()
            const sent = service.requests("logout")
            compare(sent.length, 1)
            compare(sent[0].authorization, "Bearer " + service.token)
            compare(sent[0].text, "{}")
            verify(!account.signedIn)
            verify(item("accountForm").visible)
            compare(service.storedToken(), "")
            compare(account.email, "")
            compare(account.mode, "login")
        }

        function test_logoutWithoutAStoredTokenSendsNothing() {
            openSheet()
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret")
            click("formMain")
            settle()
            verify(account.signedIn)
            service.forget()  // the session went away behind the sheet's back
            click("logout")
            settle()
            compare(service.count("logout"), 0)
            verify(!account.signedIn)
            compare(account.email, "")
            compare(item("emailField").text, "")
            verify(item("accountForm").visible)
            compare(account.note, "")
        }

        function test_logoutAnsweredUnauthenticated() {
            service.remember(service.token)
            service.answer("logout", 401, "{\"error\":\"UNAUTHENTICATED\"}")
            openSheet()
            click("logout")
            settle()
            compare(service.count("logout"), 1)
            compare(service.storedToken(), "", "the service dropped the session")
            verify(!account.signedIn)
            verify(item("accountForm").visible)
            compare(item("formNote").text, "登录已过期，请重新登录。")
        }

        function test_aFailedLogoutKeepsAHeldSession() {
            service.remember(service.token)
            service.answer("logout", 429, "{\"error\":\"RateLimited\"}")
            openSheet()
            click("logout")
            settle()
            verify(account.signedIn, "the session is still stored")
            compare(service.storedToken(), service.token)
            compare(item("composerNote").text, "请求过于频繁，请稍后再试。")
            verify(item("composerNote").visible)
        }

        // "取消" and Escape leave a slow action at once; its late answer is dropped, so the next
        // sheet is still signed out.
        function test_cancelAndEscapeAbandonASlowAction() {
            for (const how of ["cancel", "escape"]) {
                service.reset()
                service.forget()
                service.answer("login", 200, JSON.stringify({ token: service.token }), 4000)
                openSheet()
                typeInto("emailField", "user@example.com")
                typeInto("passwordField", "secret")
                click("formMain")
                verify(account.loading, how)
                const gone = sheet
                if (how === "cancel")
                    click("formCancel")
                else
                    keyClick(Qt.Key_Escape)
                tryCompare(gone, "visible", false, 1000, how + " leaves at once")
                wait(5000)  // past the service's answer
                compare(service.storedToken(), "", how + ": the late answer is dropped")
                openSheet()
                verify(!account.signedIn, how)
                verify(item("accountForm").visible, how)
            }
        }

        function test_aFailedConnectionIsOneChineseSentenceWithoutEnglish() {
            service.unreachable(true)
            openSheet()
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret")
            click("formMain")
            tryCompare(account, "loading", false, 30000)
            const note = item("formNote").text
            // The sentence, and the library's reason only in our words (never its English).
            verify(note.startsWith("无法与 Zephra 服务通信"), note)
            verify(!/[A-Za-z]/.test(note.replace("Zephra", "")), "no English: " + note)
            verify(item("formNote").visible)
            verify(!account.signedIn)
            service.unreachable(false)
        }

        function test_cancelAndEscapeCloseTheSheet() {
            openSheet()
            click("formCancel")
            tryCompare(sheet, "visible", false)
            openSheet()
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
        }
    }
}
