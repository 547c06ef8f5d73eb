#pragma once

#include <QTextEdit>

#include <string>

class QTextCursor;

// The read-only box a conversation shows in: the chat pane's and each
// private chat window's. Every line of the conversation is a paragraph laid
// out left to right whose rows after the first are indented, so a row at the
// box's left edge always starts a writer's line: neither a long name nor a
// text that wraps can make a row read as another user's line.
namespace vsm::shell {

class CChatTranscript : public QTextEdit {
    Q_OBJECT
public:
    explicit CChatTranscript(QWidget* parent = nullptr);

    // Appends the text (its line ends start new lines) at the end, dropping
    // the older half of the box's limit first when the text would not fit;
    // scrolls to the end and leaves the focus where it was.
    void Append(const std::string& text, int limit);
    // Selects everything and shows where the selection ends.
    void SelectEverything();
    // How far right of a line's first row the rows it wraps onto start.
    qreal HangingIndent() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Gives the paragraphs the range touches the hanging indent.
    void FormatLines(QTextCursor& range) const;
};

} // namespace vsm::shell
