pragma Singleton
import QtQuick

// The window's one theme: every colour, type size, radius, opacity, spacing and size the views
// use. The colours derive from the brand's palette (LumoPalette); no view writes a colour, type
// size, radius or opacity of its own (tests/views/plaintext_test.cpp checks that).
QtObject {
    // ---- Colours ----
    // The view colours, over the brand palette.
    readonly property color yellow: LumoPalette.yellow
    readonly property color lightYellow: LumoPalette.lightYellow  // the drop highlight, a pressed handle
    readonly property color darkYellow: LumoPalette.darkYellow    // a pressed bright button
    readonly property color ink: LumoPalette.black                // the window's background
    readonly property color white: LumoPalette.white              // text and symbols
    readonly property color muted: Qt.rgba(0.65, 0.65, 0.65, 1)   // secondary text
    readonly property color hairline: Qt.rgba(1, 1, 1, 0.11)      // separators and borders

    // Fills, tints and overlays.
    readonly property color buttonFill: Qt.rgba(1, 1, 1, 0.085)   // dark buttons
    readonly property color listFill: Qt.rgba(1, 1, 1, 0.021)     // the list panel
    readonly property color overlay: Qt.rgba(0, 0, 0, 0.74)       // the busy overlay
    readonly property color selectedRow: Qt.rgba(230 / 255, 227 / 255, 154 / 255, 0.08)
    readonly property color field: Qt.rgba(1, 1, 1, 0.06)          // pickers, segments
    readonly property color segment: Qt.rgba(1, 1, 1, 0.2)         // the chosen segment
    readonly property color sheet: Qt.rgba(28 / 255, 28 / 255, 28 / 255, 1) // alerts, menus

    readonly property color clear: "transparent"
    readonly property color picture: "black"                          // behind the picture
    readonly property color selection: Qt.rgba(230 / 255, 227 / 255, 154 / 255, 0.45) // text
    readonly property color focusBorder: Qt.rgba(230 / 255, 227 / 255, 154 / 255, 0.7)
    readonly property color destructive: "#ff6b5e"                    // a destructive choice
    readonly property color alertShade: Qt.rgba(0, 0, 0, 0.35)        // under an alert
    readonly property color sheetShade: Qt.rgba(0, 0, 0, 0.45)        // under a sheet
    readonly property color track: Qt.rgba(1, 1, 1, 0.18)             // the slider's track
    readonly property color scrollBar: Qt.rgba(1, 1, 1, 0.28)
    readonly property color scrollBarPressed: Qt.rgba(1, 1, 1, 0.45)
    readonly property color windowButton: Qt.rgba(1, 1, 1, 0.17)
    readonly property color windowButtonHovered: Qt.rgba(1, 1, 1, 0.3)
    readonly property color windowButtonPressed: Qt.rgba(1, 1, 1, 0.42)
    readonly property color boxFill: Qt.rgba(1, 1, 1, 0.08)           // an unticked check box
    readonly property color boxBorder: Qt.rgba(1, 1, 1, 0.3)
    readonly property color inputFill: Qt.rgba(1, 1, 1, 0.05)         // the sheet's fields
    readonly property color inputBorder: Qt.rgba(1, 1, 1, 0.2)
    readonly property color editorFill: Qt.rgba(1, 1, 1, 0.07)        // the brief editor

    // ---- Type sizes (font.pixelSize) ----
    readonly property int textTiny: 10      // a file's extension under its name in the list
    readonly property int textIndicator: 11 // a picker's ▾
    readonly property int textSmall: 12     // tooltips, menu shortcuts, the formats line, notices
    readonly property int textBody: 13      // labels, pickers, segments, timecodes, counts, rows
    readonly property int textLabel: 14     // buttons, the movie's name, the shot label, fields
    readonly property int textTitle: 15     // alert titles, the caption field, the sheet heading
    readonly property int textHeading: 17   // the list's title ("素材", "分镜")
    readonly property int textLarge: 20     // the busy progress text, the sheet's titles
    readonly property int textSlogan: 28    // the landing's slogan
    readonly property int brandSize: 23     // the brand in the header
    readonly property int brandMaxSize: 83  // the landing's brand at its largest

    // ---- Symbol sizes ----
    readonly property int symbolSize: 16        // icon buttons, the play button, the local label
    readonly property int symbolButton: 15      // the symbol inside a labelled button
    readonly property int symbolWindow: 10      // the glyph in a window button

    // ---- Radii ----
    readonly property int radiusTrack: 2        // the slider's track, the spinner's bars
    readonly property int radiusScrollBar: 3
    readonly property int radiusCell: 4         // a segment, a picker's item, a check box
    readonly property int radiusTip: 5          // tooltips, menu items
    readonly property int radiusField: 6        // segmented pickers, pickers, boxed fields
    readonly property int radiusButton: 7       // labelled buttons, a picker's menu, the brief box
    readonly property int radiusMenu: 8         // the application menu
    readonly property int radiusSheet: 10       // sheets, a button's focus ring
    readonly property int radiusAlert: 12

    // ---- Opacities ----
    readonly property real opacityDisabled: 0.38      // a control that is not enabled
    readonly property real opacityPressed: 0.7        // a dark control held down
    readonly property real opacityFieldDisabled: 0.5  // a boxed field that is not enabled
    readonly property real opacitySpinnerTail: 0.2    // the faintest bar of the busy spinner
    readonly property real opacityPatternTail: 0.2    // the faintest bar of the landing's pattern

    // ---- Spacings and margins ----
    readonly property int pageMargin: 28        // the footer's left and right margins
    readonly property int footerSpacing: 16     // between the footer's controls
    // Below this width the sources footer with music is compact (the cut button without its
    // symbol, a narrower mix picker), so the music's name keeps room for a few characters.
    readonly property int footerRoomyWidth: 990
    readonly property int musicNameRoom: 128    // the music box's least width with a track
    readonly property int mixWidth: 76          // the mix picker
    readonly property int mixWidthCompact: 60   // the mix picker of a compact footer
    readonly property int headerLead: 94        // the header's leading part (the window buttons)
    readonly property int headerTrail: 24       // the header's right margin
    readonly property int headerSpacing: 18     // between the header's items
    readonly property int windowButtonsX: 20    // the window buttons' left edge
    readonly property int windowButtonSpacing: 8
    readonly property int pictureLeft: 24       // the picture's margins in the preview
    readonly property int pictureRight: 22
    readonly property int pictureTop: 20
    readonly property int transportInset: 10    // the transport row, inside the picture's margins
    readonly property int transportSpacing: 14
    readonly property int stripMargin: 18       // the list's left and right margins
    readonly property int rowSpacing: 10        // between the list's rows, between buttons
    readonly property int rowGap: 12            // between a row's picture and its texts
    readonly property int symbolGap: 7          // between a symbol and its text
    readonly property int controlPadding: 10    // a picker's, its items' and a boxed field's text inset
    readonly property int buttonPadding: 18     // a labelled button's left and right padding
    readonly property int splitGap: 2           // between a button and the arrow of its menu
    readonly property int splitPadding: 9       // the arrow's left and right padding
    readonly property int alertPadding: 22
    readonly property int sheetPadding: 26      // the assistant sheet's margins
    readonly property int sheetSpacing: 18      // between the sheet's parts
    readonly property int formSpacing: 16       // between the account form's parts

    // ---- Sizes ----
    readonly property int windowWidth: 1190
    readonly property int windowHeight: 756
    readonly property int windowMinWidth: 920
    readonly property int windowMinHeight: 590
    readonly property int headerHeight: 64
    readonly property int footerHeight: 76          // with files
    readonly property int footerHeightEmpty: 54     // the landing's footer
    readonly property int stripWidth: 273           // the list on the right
    readonly property int transportHeight: 52
    readonly property int hairlineWidth: 1
    readonly property int separatorHeight: 22       // the footer's upright separator
    readonly property int headerSeparatorHeight: 19 // the header's, after the brand
    readonly property int buttonHeight: 38          // a labelled button
    readonly property int controlHeight: 26         // segmented pickers, pickers, their items
    readonly property int fieldHeight: 28           // a plain text field
    readonly property int boxedFieldHeight: 32      // a boxed text field
    readonly property int iconButtonWidth: 30
    readonly property int iconButtonHeight: 32
    readonly property int windowButtonSize: 14
    readonly property int rowHeight: 63             // a list row; its picture is 112 × 63
    readonly property int thumbWidth: 112
    readonly property int sliderHandle: 14
    readonly property int sliderTrack: 4
    readonly property real caretWidth: 1.5
    readonly property real rowBorder: 1.5           // the chosen row's frame
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 3           // between a button and its focus ring
    readonly property int dropBorder: 3             // the drop highlight's frame
    readonly property int alertWidth: 340
    readonly property int sheetWidth: 470           // the assistant sheet
    readonly property int menuWidth: 220            // the application menu
}
