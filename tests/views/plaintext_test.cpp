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

// Colours come from the theme (Colors, over the brand's LumoPalette): no view writes one itself.
TEST(Theme, NoViewWritesAColourOfItsOwn) {
    static const QRegularExpression literal(
        R"re(Qt\.(?:rgba|rgb|hsla|hsva|darker|lighter|tint)\(|"#[0-9a-fA-F]{3,8}"|:\s*"(?:black|white|transparent|red|green|blue|yellow|gray|grey)")re");
    int files = 0;
    for (const char* folder : {"/src/views", "/src/app"}) {
        QDirIterator it(QStringLiteral(LUMO_SOURCE_DIR) + folder, {"*.qml"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith("/Colors.qml") || path.endsWith("/LumoPalette.qml"))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
            ++files;
            for (int i = 0; i < lines.size(); ++i)
                if (literal.match(lines[i]).hasMatch())
                    ADD_FAILURE() << path.toStdString() << ":" << i + 1 << ": "
                                  << lines[i].trimmed().toStdString();
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_TRUE(literal.match(R"(color: Qt.rgba(1, 1, 1, 0.2))").hasMatch());
    EXPECT_TRUE(literal.match(R"(color: "#ff6b5e")").hasMatch());
    EXPECT_TRUE(literal.match(R"(color: "transparent")").hasMatch());
    EXPECT_FALSE(literal.match(R"(color: Colors.clear)").hasMatch());
}

}  // namespace

