pragma Singleton
import QtQuick

// Number formats of the window.
QtObject {
    // A face whose digits all have one width (timecodes, counts, progress).
    readonly property string digitsFamily: "DejaVu Sans"

    // "%02d" of an integer (at least two digits, a minus sign kept in front).
    function twoDigits(n) {
        const v = Math.trunc(n)
        const digits = String(Math.abs(v)).padStart(2, "0")
        return (v < 0 ? "-" : "") + digits
    }

    // "mm:ss" of a duration: whole minutes (never wrapped) and the remaining seconds, both from
    // the seconds truncated toward zero.
    function timecode(seconds) {
        const t = Math.trunc(seconds)
        const minutes = Math.trunc(t / 60)
        return twoDigits(minutes) + ":" + twoDigits(t % 60)
    }

    // "%.1f 秒" of a shot's frames on the 30 fps clock.
    function shotSeconds(frames) {
        return (frames / 30).toFixed(1) + " 秒"
    }
}
