// Every text element of the app's QML draws plain text. Text and Label guess rich text from the
// content by default (AutoText), so a file name, caption or service answer holding markup would
// be drawn as HTML — an <img> in it would even be fetched. The rule checked here is the simple
// sound one: every Text, Label, TextEdit and TextArea we write says `textFormat: …PlainText`,
// and no QML file of ours turns on rich, styled or Markdown text anywhere.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace {

struct Finding {
    int line;
    QString what;
};

// The text of a block's own level (between `open` and its matching brace, without the blocks
// nested in it), skipping string literals and comments.
QString ownLevel(const QString& text, qsizetype open, qsizetype* end) {
    QString own;
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '"' || c == '\'' || c == '`') {
            const QChar quote = c;
            for (++i; i < text.size() && text[i] != quote; ++i)
                if (text[i] == '\\')
                    ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            if (--depth == 0) {
                *end = i;
                return own;
            }
            continue;
        }
        if (depth == 1)
            own += c;
    }
    *end = text.size();
    return own;
}

// The text elements in `qml` that do not say they draw plain text, and any rich-text switch.
std::vector<Finding> check(const QString& qml) {
    std::vector<Finding> findings;
    const auto lineOf = [&](qsizetype at) { return int(qml.left(at).count('\n')) + 1; };
    static const QRegularExpression element(
        R"((?<![\w.])((?:\w+\.)?(?:Text|Label|TextEdit|TextArea))\s*\{)");
    for (auto it = element.globalMatch(qml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        qsizetype end = 0;
        const QString own = ownLevel(qml, match.capturedEnd() - 1, &end);
        static const QRegularExpression plain(R"((?:^|[;\s])textFormat\s*:\s*(?:Text|TextEdit)\.PlainText\b)");
        if (!plain.match(own).hasMatch())
            findings.push_back({lineOf(match.capturedStart()),
                                match.captured(1) + " without textFormat PlainText"});
    }
    static const QRegularExpression rich(R"(\b(?:Text|TextEdit)\.(?:RichText|StyledText|MarkdownText|AutoText)\b)");
    for (auto it = rich.globalMatch(qml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        findings.push_back({lineOf(match.capturedStart()), match.captured(0) + " turned on"});
    }
    return findings;
}

TEST(PlainText, TheCheckFindsWhatItLooksFor) {
    struct Case {
        const char* qml;
        size_t findings;
    } cases[] = {
        {"Text { text: s.name }", 1},
        {"Text { textFormat: Text.PlainText; text: s.name }", 0},
        {"Text {\n    textFormat: Text.PlainText\n    text: s.name\n}", 0},
        {"Label { text: answer }", 1},
        {"T.Label { textFormat: Text.PlainText }", 0},
        {"Text { textFormat: Text.StyledText }", 2},
        {"Text { textFormat: Text.PlainText; Text { text: \"inner\" } }", 1},
        {"Text { Text { textFormat: Text.PlainText } }", 1},
        {"T.TextArea { textFormat: TextEdit.RichText }", 2},
        {"T.TextArea { textFormat: TextEdit.PlainText }", 0},
        {"Item { property int x: Text.AlignLeft }", 0},
        {"Text { text: \"{ textFormat: Text.PlainText }\" }", 1},
        {"Text { // textFormat: Text.PlainText\n text: x }", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(QString::fromUtf8(c.qml)).size(), c.findings) << c.qml;
}

TEST(PlainText, EveryTextElementOfTheAppDrawsPlainText) {
    int files = 0, elements = 0;
    for (const char* folder : {"/src/views", "/src/app"}) {
        QDirIterator it(QStringLiteral(LUMO_SOURCE_DIR) + folder, {"*.qml"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString qml = QString::fromUtf8(file.readAll());
            ++files;
            static const QRegularExpression element(
                R"((?<![\w.])(?:\w+\.)?(?:Text|Label|TextEdit|TextArea)\s*\{)");
            elements += int(qml.count(element));
            for (const Finding& finding : check(qml))
                ADD_FAILURE() << path.toStdString() << ":" << finding.line << ": "
                              << finding.what.toStdString();
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_GT(elements, 20) << "the scan found no text elements: it looks in the wrong place";
}

// The app's QML files, read once: path and text.
std::vector<std::pair<QString, QString>> appQml() {
    std::vector<std::pair<QString, QString>> files;
    for (const char* folder : {"/src/views", "/src/app"}) {
        QDirIterator it(QStringLiteral(LUMO_SOURCE_DIR) + folder, {"*.qml"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << path.toStdString();
                continue;
            }
            files.emplace_back(path, QString::fromUtf8(file.readAll()));
        }
    }
    return files;
}

// The theme itself, and the brand palette it draws on, may hold literals.
bool isTheme(const QString& path) {
    return path.endsWith("/Theme.qml") || path.endsWith("/LumoPalette.qml");
}

// Colours come from the theme (Theme, over the brand's LumoPalette): no view writes one itself.
TEST(Theme, NoViewWritesAColourOfItsOwn) {
    static const QRegularExpression literal(
        R"re(Qt\.(?:rgba|rgb|hsla|hsva|darker|lighter|tint)\(|"#[0-9a-fA-F]{3,8}"|:\s*"(?:black|white|transparent|red|green|blue|yellow|gray|grey)"|\bLumoPalette\.)re");
    int files = 0;
    for (const auto& [path, qml] : appQml()) {
        if (isTheme(path))
            continue;
        const QStringList lines = qml.split('\n');
        ++files;
        for (int i = 0; i < lines.size(); ++i)
            if (literal.match(lines[i]).hasMatch())
                ADD_FAILURE() << path.toStdString() << ":" << i + 1 << ": "
                              << lines[i].trimmed().toStdString();
    }
    EXPECT_GT(files, 20);
    EXPECT_TRUE(literal.match(R"(color: Qt.rgba(1, 1, 1, 0.2))").hasMatch());
    EXPECT_TRUE(literal.match(R"(color: "#ff6b5e")").hasMatch());
    EXPECT_TRUE(literal.match(R"(color: "transparent")").hasMatch());
    EXPECT_TRUE(literal.match(R"(color: LumoPalette.white)").hasMatch());
    EXPECT_FALSE(literal.match(R"(color: Theme.clear)").hasMatch());
}

// The literal type sizes, symbol sizes, radii and opacities on one line of QML: the numbers
// assigned to font.pixelSize, size, radius or an opacity that are not 0 or 1 (none and full)
// and are not a factor or divisor (`width / 2`, `0.071 * landing.w` scale a value from
// elsewhere). String literals and comments are skipped.
QStringList literalStyle(const QString& line) {
    static const QRegularExpression property(
        R"(^\s*(?:(?:readonly\s+)?property\s+\w+\s+)?(?:[\w.]*\.)?(pixelSize|size|radius|opacity|\w+Opacity)\s*:(.*)$)");
    const QRegularExpressionMatch match = property.match(line);
    if (!match.hasMatch())
        return {};
    QString value = match.captured(2);
    static const QRegularExpression strings(R"re("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|//.*$)re");
    value.replace(strings, " ");
    QStringList found;
    static const QRegularExpression number(R"((?<![\w.])(\d+(?:\.\d*)?|\.\d+)(?![\w.]))");
    for (auto it = number.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch n = it.next();
        if (n.captured(1).toDouble() == 0 || n.captured(1).toDouble() == 1)
            continue;
        const QString before = value.left(n.capturedStart()).trimmed();
        const QString after = value.mid(n.capturedEnd()).trimmed();
        if (before.endsWith('*') || before.endsWith('/') || after.startsWith('*'))
            continue;
        found << match.captured(1) + " " + n.captured(1);
    }
    return found;
}

TEST(Theme, TheStyleCheckFindsWhatItLooksFor) {
    struct Case {
        const char* line;
        int findings;
    } cases[] = {
        {"font.pixelSize: 13", 1},
        {"    font.pixelSize: Theme.textBody", 0},
        {"font.pixelSize: strip.versionMode ? 13 : 10", 2},
        {"font.pixelSize: brand.size", 0},
        {"radius: 7", 1},
        {"radius: width / 2", 0},
        {"radius: panel.sheet ? 10 : 0", 1},
        {"radius: panel.sheet ? Theme.radiusSheet : 0", 0},
        {"opacity: !enabled ? 0.38 : (down ? 0.7 : 1)", 2},
        {"opacity: enabled ? 1 : Theme.opacityDisabled", 0},
        {"opacity: .5", 1},
        {"opacity: 0.2 + 0.8 * index / 12", 1},  // a factor (0.8 *) passes, as 0.071 * w must
        {"opacity: Math.sin(2.7 * m) * (1 - Theme.opacityPatternTail) + Theme.opacityPatternTail", 0},
        {"size: Math.min(0.071 * landing.w, 83)", 1},
        {"size: Theme.symbolSize", 0},
        {"property real size: 23", 1},
        {"readonly property real fillOpacity: 0.5", 1},
        {"sourceSize: Qt.size(224, 126)", 0},
        {"text: \"radius: 4\"", 0},
        {"font.pixelSize: Theme.textBody // was 13", 0},
        {"implicitHeight: 38", 0},
        {"opacity: base + (12 - index) % 12", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(literalStyle(QString::fromUtf8(c.line)).size(), c.findings) << c.line;
}

// Type sizes, symbol sizes, radii and opacities come from the theme too.
TEST(Theme, NoViewWritesATypeSizeRadiusOrOpacityOfItsOwn) {
    int files = 0, checked = 0;
    static const QRegularExpression styled(R"(\b(?:pixelSize|radius|opacity)\s*:)");
    for (const auto& [path, qml] : appQml()) {
        if (isTheme(path))
            continue;
        ++files;
        const QStringList lines = qml.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(styled))
                ++checked;
            for (const QString& finding : literalStyle(lines[i]))
                ADD_FAILURE() << path.toStdString() << ":" << i + 1 << ": " << finding.toStdString()
                              << " (use a Theme token): " << lines[i].trimmed().toStdString();
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_GT(checked, 50) << "the scan saw no styled lines: it looks in the wrong place";
}

}  // namespace

