#pragma once

#include <QLineEdit>
#include <QPointer>

#include <functional>

class CustomCompliter;
class ListProxyModel;
class QCompleter;
class QStringListModel;
class TicketCategoryTableView;

// A ticket's name field that also offers the project's tag names while no tag is chosen: a
// popup grid of up to 5 rows and 3 columns of the names that start with the typed text (any
// case). Two completers work together: an inner one filters the names by the simplified text,
// and the field's own completer (CustomCompliter) shows that result as a grid (ListProxyModel)
// and puts the picked name into the field. Once a tag is chosen nothing is offered and the field
// holds the name alone.
//
// `addtag` tells the owner after each edit whether the typed text is a new tag name: false when
// it has at least two characters and no tag has exactly that name (any case), true otherwise.
// GUI thread only.
class TicketNameEditCompleter : public QLineEdit
{
    Q_OBJECT
public:
    explicit TicketNameEditCompleter(QWidget* parent = nullptr);
    ~TicketNameEditCompleter() override;

    void setTags(const QStringList& names);
    QStringList tags() const;
    // Stored as the confirmed name and shown, cursor at the start.
    void setSavedText(const QString& text);
    QString savedText() const { return m_savedText; }
    void restoreSavedText();
    // Whether the text differs from the saved name, ignoring case.
    bool isTextChanged() const;
    bool isPopupVisible() const;
    // A tag is shown in the chip: nothing more is offered; true also clears the typed text 50 ms
    // later (the chosen name was put into the field).
    void setTagChosen(bool chosen);
    void markTagChosen(bool chosen);
    bool isTagChosen() const { return m_tagChosen; }

    QCompleter* tagCompleter() const { return m_tagCompleter; }
    CustomCompliter* gridCompleter() const { return m_gridCompleter; }
    ListProxyModel* gridModel() const { return m_gridModel; }
    TicketCategoryTableView* popupView() const;
    // Keeps the popup at the global point `place` gives each time it would move, whatever place
    // the completer chose: the owner hangs it under its header row, where it covers neither the
    // name nor the text below. Each showing sizes it to its columns.
    void anchorPopup(std::function<QPoint()> place);

signals:
    void addtag(bool hide = false);
    void allComplitition();
    // The offers' popup showed (true) or hid.
    void popupVisibleChanged(bool visible);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void initCompleter();
    void onTextEdited(const QString& text);
    // addtag for this simplified text, against the inner completer's current prefix.
    void announceTag(const QString& prefix);

    QStringListModel* m_tagNames;
    QCompleter* m_tagCompleter;
    QString m_savedText;
    bool m_tagChosen = false;
    CustomCompliter* m_gridCompleter = nullptr;
    ListProxyModel* m_gridModel = nullptr;
    // A top-level popup once the completer has it; deleted with the field.
    QPointer<TicketCategoryTableView> m_popup;
    std::function<QPoint()> m_popupPlace;
};
