#include "shell/windows/ChatTranscript.h"

#include "platform/ui/ShownText.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace vsm::shell {
namespace {

// Wide enough to be seen at a glance in any font.
constexpr qreal kIndentCharacters = 3;

} // namespace

CChatTranscript::CChatTranscript(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    // A conversation is never undone; its history would only grow.
    setUndoRedoEnabled(false);
}

qreal CChatTranscript::HangingIndent() const {
    return kIndentCharacters * QFontMetricsF(font()).averageCharWidth();
}

void CChatTranscript::FormatLines(QTextCursor& range) const {
    QTextBlockFormat line;
    // A name written right to left would otherwise turn its whole line, and
    // the side its rows are indented from.
    line.setLayoutDirection(Qt::LeftToRight);
    line.setLeftMargin(HangingIndent());
    line.setTextIndent(-HangingIndent());
    range.setBlockFormat(line);
}

void CChatTranscript::Append(const std::string& text, int limit) {
    QWidget* focused = QApplication::focusWidget();
    QString shown = platform::ui::ShownLinesForBox(text);
    // The box never holds more than its limit: of a longer text (a server's
    // or another user's) only the start fits.
    if (shown.size() > limit)
        shown.truncate(std::max(limit, 0));
    const int length = static_cast<int>(toPlainText().size());
    const int adding = static_cast<int>(shown.size());
    if (limit < length + adding + 256) {
        // The older half of the conversation goes, or more when the new text
        // would not fit beside the rest, up to a line's start: the tail of a
        // line cut through would start at the left edge and read as a
        // writer's line. Only a box that holds no line end is cut inside it.
        int cut = std::min(std::max(limit / 2, length + adding - limit), length);
        const QTextBlock cutLine = document()->findBlock(cut);
        if (cut > cutLine.position() && cutLine.next().isValid())
            cut = std::min(cutLine.next().position(), length);
        QTextCursor older(document());
        older.setPosition(0);
        older.setPosition(cut, QTextCursor::KeepAnchor);
        older.removeSelectedText();
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    const int start = end.position();
    end.insertText(shown);
    QTextCursor added(document());
    added.setPosition(start);
    added.setPosition(end.position(), QTextCursor::KeepAnchor);
    FormatLines(added);
    setTextCursor(end);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (focused && QApplication::focusWidget() != focused)
        focused->setFocus();
}

void CChatTranscript::SelectEverything() {
    selectAll();
    ensureCursorVisible();
}

void CChatTranscript::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // The indent follows the font.
    if (event->type() == QEvent::FontChange) {
        QTextCursor everything(document());
        everything.select(QTextCursor::Document);
        FormatLines(everything);
    }
}

} // namespace vsm::shell
