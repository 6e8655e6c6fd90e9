import QtQuick
import QtTest
import Lumo.Views

// The visual identity: the mark's geometry, the brand, the button style, the number formats.
TestCase {
    id: test
    name: "Identity"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Item {
        id: narrow
        width: 10     // far narrower than the brand: it must keep its size and one line
        height: 40
        Brand { id: brand; size: 23 }
    }

    Row {
        y: 100
        spacing: 10
        Action { id: bright; text: "自动剪辑"; bright: true }
        Action { id: dark; text: "取消" }
        Action { id: brightOff; text: "导出 MP4"; bright: true; enabled: false }
        Action { id: darkOff; text: "替换镜头"; enabled: false }
    }

    function fuzzy(a, b) { return Math.abs(a - b) < 1e-9 }
    // Fonts keep spacing in 1/64 units and colours in 16 bits per channel.
    function near(a, b) { return Math.abs(a - b) < 0.02 }

    function test_mark_in_design_square() {
        const bars = LumoMark.path(Qt.rect(0, 0, 570, 570))
        compare(bars.length, 5)
        for (let i = 0; i < 5; ++i) {
            compare(bars[i].length, 4)
            for (let j = 0; j < 4; ++j) {
                const design = LumoMark.bars[i][j]
                verify(fuzzy(bars[i][j].x, design[0]), "bar " + i + " x")
                verify(fuzzy(bars[i][j].y, design[1] + 5), "bar " + i + " y shifted by 5")
            }
        }
    }

    function test_mark_in_wide_rectangle() {
        const k = 100 / 570
        const bars = LumoMark.path(Qt.rect(0, 0, 200, 100))
        for (let i = 0; i < 5; ++i) {
            for (let j = 0; j < 4; ++j) {
                const design = LumoMark.bars[i][j]
                verify(fuzzy(bars[i][j].x, 100 - 285 * k + k * design[0]))
                verify(fuzzy(bars[i][j].y, 50 - 280 * k + k * design[1]))
            }
        }
        // Centred: the design point (285, 280) lands on (100, 50).
        verify(fuzzy(100 - 285 * k + k * 285, 100))
        // An offset rectangle moves the mark with it.
        const moved = LumoMark.path(Qt.rect(30, 40, 200, 100))
        verify(fuzzy(moved[2][1].x - bars[2][1].x, 30))
        verify(fuzzy(moved[2][1].y - bars[2][1].y, 40))
    }

    function test_brand_keeps_its_size_and_one_line() {
        compare(brand.mark.height, 1.18 * 23)
        compare(brand.mark.width, 1.18 * 23)
        compare(brand.orvik.lineCount, 1)
        compare(brand.lumo.lineCount, 1)
        verify(brand.width > narrow.width * 10, "not squeezed into its parent")
        compare(brand.orvik.font.pixelSize, 23)
        compare(brand.orvik.font.weight, Font.Black)
        compare(brand.lumo.font.weight, Font.DemiBold)
        verify(near(brand.orvik.font.letterSpacing, -0.08 * 23))
        verify(near(brand.lumo.font.letterSpacing, -0.055 * 23))
        verify(fuzzy(brand.spacing, 0.21 * 23))
        // The words sit after the mark and its 0.16 × size of extra space.
        verify(brand.orvik.x >= 1.18 * 23 + 0.16 * 23 + 0.21 * 23 - 0.01)
    }

    function test_action_fills_and_opacities() {
        compare(bright.fill, LumoPalette.yellow)
        compare(bright.opacity, 1)
        compare(dark.fill, Qt.rgba(1, 1, 1, 0.085))
        compare(dark.opacity, 1)
        // A disabled bright button keeps its yellow fill at 38 %.
        compare(brightOff.fill, LumoPalette.yellow)
        compare(brightOff.opacity, 0.38)
        compare(darkOff.opacity, 0.38)
        compare(bright.height, 38)
        compare(bright.leftPadding, 18)
        compare(bright.rightPadding, 18)
        compare(bright.font.pixelSize, 14)
        compare(bright.background.radius, 7)
        compare(bright.labelColor, LumoPalette.black)
        compare(dark.labelColor, LumoPalette.white)
    }

    function test_pressed_actions() {
        mousePress(dark, dark.width / 2, dark.height / 2)
        compare(dark.opacity, 0.7)
        compare(dark.scale, 0.98)
        mouseRelease(dark, dark.width / 2, dark.height / 2)
        compare(dark.opacity, 1)
        mousePress(bright, bright.width / 2, bright.height / 2)
        compare(bright.fill, LumoPalette.darkYellow)
        compare(bright.opacity, 1)
        compare(bright.scale, 0.98)
        mouseRelease(bright, bright.width / 2, bright.height / 2)
        compare(bright.fill, LumoPalette.yellow)
    }

    function test_brand_fonts_are_registered() {
        // Chivo Black from the npm package (fetched by scripts/setup), Noto Sans CJK SC from
        // fonts-noto-cjk: both registered at start.
        verify(Qt.fontFamilies().indexOf("Chivo Black") >= 0, "Chivo Black is registered")
        verify(Qt.fontFamilies().indexOf("Noto Sans CJK SC") >= 0)
        compare(brand.orvik.font.family, "Chivo Black")
    }

    function test_palette() {
        compare(String(LumoPalette.yellow), "#e6e39a")
        compare(String(LumoPalette.lightYellow), "#f3f1cc")
        compare(String(LumoPalette.darkYellow), "#c9c56a")
        compare(String(LumoPalette.black), "#0b0b0b")
        compare(String(LumoPalette.white), "#ffffff")
        compare(Theme.ink, LumoPalette.black)
        verify(near(Theme.muted.r, 0.65) && near(Theme.muted.g, 0.65) && Theme.muted.a === 1)
        verify(near(Theme.hairline.a, 0.11) && Theme.hairline.r === 1)
    }

    function test_timecode_data() {
        return [
            { tag: "0", t: 0, text: "00:00" },
            { tag: "59.9", t: 59.9, text: "00:59" },
            { tag: "60", t: 60, text: "01:00" },
            { tag: "125", t: 125, text: "02:05" },
            { tag: "3600 unwrapped", t: 3600, text: "60:00" },
            { tag: "6000", t: 6000, text: "100:00" },
        ]
    }
    function test_timecode(data) {
        compare(Format.timecode(data.t), data.text)
    }

    function test_counts_and_seconds() {
        compare(Format.twoDigits(7), "07")
        compare(Format.twoDigits(12), "12")
        compare(Format.twoDigits(0), "00")
        compare(Format.twoDigits(123), "123")
        compare(Format.shotSeconds(45), "1.5 秒")
        compare(Format.shotSeconds(100), "3.3 秒")
        compare(Format.shotSeconds(300), "10.0 秒")
    }
}
