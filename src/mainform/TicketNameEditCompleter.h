#pragma once

#include <QLineEdit>
#include <QPointer>

#include <functional>

class CustomCompliter;
class ListProxyModel;
class QCompleter;
class QLabel;
class QTimer;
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
//
// A name is the user's data: a saved name of any length is shown and kept whole (other clients
// store longer names than this field lets one type), and it counts as changed only once the
// user edits it. Typing is held to kNameLimit characters; a saved name longer than that is the
// service's own measure, so it may grow by one character while the user edits it. When typing
// makes the name reach the limit (not when characters are only replaced), or a key the full field
// refuses, a notice under the field says so for a while. The same place says what the owner
// asks of the user (`sayNotice`): that notice stays until the user edits the name, the field
// shows another ticket's name or it is hidden. Left, the field shows the name from its start.
// GUI thread only.
class TicketNameEditCompleter : public QLineEdit
{
    Q_OBJECT
public:
    explicit TicketNameEditCompleter(QWidget* parent = nullptr);
    ~TicketNameEditCompleter() override;

    // The most characters a name typed here takes.
    static constexpr int kNameLimit = 64;
    // How long the notice of the limit stays after the last key that met it.
    static constexpr int kLimitNoticeMs = 4000;

    void setTags(const QStringList& names);
    QStringList tags() const;
    // Stored as the confirmed name and shown whole, cursor at the start.
    void setSavedText(const QString& text);
    // The confirmed name changed under a name being typed: what is typed stays as it is.
    void updateSavedText(const QString& text);
    QString savedText() const { return m_savedText; }
    // Shows the confirmed name again, from its start.
    void restoreSavedText();
    // Shows what the user was typing again, whole, with the cursor where it was.
    void showTyped(const QString& text, int cursor);
    // The notice that the limit is reached, while it shows; null otherwise.
    QLabel* limitNotice() const;
    // Says `text` under the field until the user edits the name (or `hideNotice`).
    void sayNotice(const QString& text);
    void hideNotice();
    // The notice of `sayNotice`, while it shows; null otherwise.
    QLabel* notice() const;
    // The widget the notices stand in (the field's window unless set): they are placed under the
    // field, kept inside it.
    void setNoticeHost(QWidget* host);
    // The field moved within the host (its row scrolled): a notice showing goes with it.
    void followField();
    // The most characters a name typed over this saved name takes.
    static int roomFor(const QString& saved);
    // Whether the text differs from the saved name, ignoring case. The name of a tag just picked,
    // until it is cleared, is not a changed name.
    bool isTextChanged() const;
    bool isPopupVisible() const;
    // A tag is shown in the chip: nothing more is offered; true also clears the typed text 50 ms
    // later (the chosen name was put into the field).
    void setTagChosen(bool chosen);
    void markTagChosen(bool chosen);
    // The text is a tag's name on its way to the ticket (the add button made it): no name typed
    // for the ticket, until the user edits it.
    void holdAsTagName();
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
    // Typing met the limit: the notice shows.
    void limitReached();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void initCompleter();
    void onTextEdited(const QString& text);
    // addtag for this simplified text, against the inner completer's current prefix.
    void announceTag(const QString& prefix);
    // Shows `text` whole: the room for typing grows to hold it.
    void showWhole(const QString& text);
    void sayLimitReached();
    void hideLimitNotice();
    // The label under the field, made on first need.
    QLabel* noticeLabel();
    void placeNotice();

    QStringListModel* m_tagNames;
    QCompleter* m_tagCompleter;
    QString m_savedText;
    bool m_tagChosen = false;
    // What a tag's pick put into the field, until the pick clears it.
    QString m_picked;
    CustomCompliter* m_gridCompleter = nullptr;
    ListProxyModel* m_gridModel = nullptr;
    // A top-level popup once the completer has it; deleted with the field.
    QPointer<TicketCategoryTableView> m_popup;
    std::function<QPoint()> m_popupPlace;
    // A child of the field's window, so that it may stand below the field.
    QPointer<QLabel> m_limitNotice;
    QPointer<QWidget> m_noticeHost;
    QTimer* m_limitTimer;
    // The label says the owner's notice (not the limit's).
    bool m_standing = false;
    // The text's length as last changed: only a text grown longer reaches the limit.
    int m_length = 0;
};
