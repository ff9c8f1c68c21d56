#include "shell/LoginForm.h"

#include "api/LoginAPI.h"
#include "core/Globals.h"
#include "shell/LocalConfig.h"
#include "shell/MainWindow.h"
#include "shell/Ui_LoginForm.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "widgets/LinkLabel.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QSpacerItem>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

const QColor kFormBackground(0x2d5da3);
const QColor kBorderRest(0x386ab3);
const QColor kBorderError(0xb40800);
const QColor kSignupText(0x7ea8e8);
// A pale red: it reads as a warning and keeps a contrast above 5:1 on the form's blue.
const QColor kNoteText(0xffe3de);

// Fixed: the settings group and key other parts read the last address from.
const QString kAuthGroup = QStringLiteral("Authentication");
const QString kLastEmailKey = QStringLiteral("last_email");

} // namespace

LoginForm::LoginForm(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui_LoginForm>())
    , m_loginApi(new LoginAPI(this))
{
    m_ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/assets/images/logo/new_logo_outlined_128x128.png")));
    setStyleSheet(QStringLiteral(".QWidget#scrollAreaWidgetContents { background: %1; }"
                                 ".QFrame#formFrame { background: %1; border: none; }")
                      .arg(kFormBackground.name()));

    connect(m_loginApi, &LoginAPI::finished, this, &LoginForm::onLoginSuccess);
    connect(m_loginApi, &LoginAPI::error, this, &LoginForm::onLoginError);
    // A 401 to a sign-in means the address and password were refused, not that a session
    // ended: it is this form's to show, and there is nobody to sign out.
    if (MainWindow* window = Globals::instance().mainWindow())
        disconnect(m_loginApi, &BaseAPI::authenticationError, window, nullptr);
    connect(m_loginApi, &LoginAPI::authenticationError, this, &LoginForm::onLoginRefused);

    m_ui->verticalLayout_5->setAlignment(Qt::AlignHCenter);
    m_ui->verticalLayout_5->setSpacing(UiMetrics::size(23));
    const int margin = UiMetrics::size(20);
    m_ui->verticalLayout_5->setContentsMargins(margin, margin, margin, margin);
    m_ui->formFrame->setMinimumWidth(UiMetrics::size(380));
    m_ui->buttonSpacer->changeSize(1, UiMetrics::size(45), QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_ui->verticalLogoLayout->setSpacing(UiMetrics::size(14));
    m_ui->nameSpacer->changeSize(1, UiMetrics::size(15), QSizePolicy::Minimum, QSizePolicy::Fixed);

    m_ui->logoLabel->setAlignment(Qt::AlignCenter);
    m_ui->toviLabel->setAlignment(Qt::AlignCenter);
    QFont nameFont(QStringLiteral("Days One"));
    nameFont.setPixelSize(UiMetrics::size(18));
    m_ui->toviLabel->setFont(nameFont);
    m_ui->toviLabel->setStyleSheet(QStringLiteral("color: white"));

    LineEditNote* email = m_ui->emailLineEdit;
    QFont fieldFont = email->font();
    fieldFont.setPixelSize(UiMetrics::size(15));
    email->setFont(fieldFont);
    email->setFocus();
    email->setBorderColor(kBorderRest);
    email->setMaximumWidth(UiMetrics::size(305));
    connect(email, &QLineEdit::textChanged, this, &LoginForm::clearPopoverError);
    connect(email, &QLineEdit::returnPressed, m_ui->loginButton, &ButtonLabel::clicked);

    LineEditNote* password = m_ui->passwordLineEdit;
    password->setFont(fieldFont);
    password->setFixedHeight(UiMetrics::size(51));
    password->setBorderColor(kBorderRest);
    password->setEchoMode(QLineEdit::Password);
    password->setMaximumWidth(UiMetrics::size(305));
    connect(password, &QLineEdit::textChanged, this, &LoginForm::clearPopoverError);
    connect(password, &QLineEdit::returnPressed, m_ui->loginButton, &ButtonLabel::clicked);

    ButtonLabel* button = m_ui->loginButton;
    connect(button, &ButtonLabel::clicked, this, &LoginForm::onLoginButtonClicked);
    QFont buttonFont = button->font();
    buttonFont.setPixelSize(UiMetrics::size(15));
    button->setFont(buttonFont);
    button->setMaximumWidth(UiMetrics::size(305));
    button->setFixedHeight(UiMetrics::size(51));

    LinkLabel* signup = m_ui->signupLabel;
    signup->setAlignment(Qt::AlignCenter);
    signup->setStyleSheet(QStringLiteral("color: %1").arg(kSignupText.name()));
    QFont signupFont = signup->font();
    signupFont.setPixelSize(UiMetrics::size(13));
    signup->setFont(signupFont);
    connect(signup, &LinkLabel::clicked, this, &LoginForm::onSignupLabelClicked);

    for (QVBoxLayout* block : {m_ui->emailLayout, m_ui->passwordLayout}) {
        block->setSpacing(UiMetrics::size(4));
        block->setContentsMargins(0, 0, 0, 0);
    }
    QFont noteFont = font();
    noteFont.setPixelSize(UiMetrics::size(13));
    noteFont.setWeight(QFont::DemiBold);
    for (QLabel* note : {m_ui->emailNoteLabel, m_ui->passwordNoteLabel, m_ui->sessionNoteLabel}) {
        note->setFont(noteFont);
        note->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kNoteText.name()));
        note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        note->setMaximumWidth(UiMetrics::size(305));
        note->hide();
    }

    password->show();
    applyLiveTexts();
    clearPopoverError();
    setIdle();
    email->setText(lastEmail());
}

LoginForm::~LoginForm() = default;

void LoginForm::applyLiveTexts()
{
    const qreal ratio = devicePixelRatioF();
    QPixmap logo(QStringLiteral(":/assets/images/logo/new_logo_512x512.png"));
    if (!logo.isNull()) {
        logo = logo.scaledToHeight(int(UiMetrics::size(70) * ratio), Qt::SmoothTransformation);
        logo.setDevicePixelRatio(ratio);
    }
    m_ui->logoLabel->setPixmap(logo);
    m_ui->emailLineEdit->setPlaceholderText(tr("Email"));
    m_ui->passwordLineEdit->setPlaceholderText(tr("Password"));
    m_ui->loginButton->setText(tr("Login"));
    m_ui->signupLabel->setText(tr("Don't have an account? Register for free"));
}

QString LoginForm::lastEmail()
{
    QSettings settings;
    settings.beginGroup(kAuthGroup);
    const QString email = settings.value(kLastEmailKey, QString()).toString();
    settings.endGroup();
    return email;
}

bool LoginForm::checkEmail()
{
    static const QRegularExpression shape(QStringLiteral("^.+@.+\\..+$"));
    static const QRegularExpression blank(QStringLiteral("\\s"));
    const QString email = m_ui->emailLineEdit->text().simplified();
    if (shape.match(email).hasMatch() && !blank.match(email).hasMatch())
        return true;
    showNote(false, tr("Email is not a valid email address."));
    return false;
}

bool LoginForm::checkPassword()
{
    if (!m_ui->passwordLineEdit->text().isEmpty())
        return true;
    showNote(true, tr("Password can not be blank"));
    return false;
}

void LoginForm::onLoginButtonClicked()
{
    // Held back while a sign-out still sends (the keys reach here past the button).
    if (m_waiting)
        return;
    if (!checkEmail() || !checkPassword())
        return;
    enqueueApiRequest(m_loginApi, m_ui->emailLineEdit->text().simplified(), m_ui->passwordLineEdit->text());
    m_ui->loginButton->startSpinner();
    m_ui->loginButton->setEnabled(false);
}

void LoginForm::onLoginSuccess()
{
    m_ui->passwordLineEdit->clear();
    setSessionEnded(false);
    QSettings settings;
    settings.beginGroup(kAuthGroup);
    settings.setValue(kLastEmailKey, m_ui->emailLineEdit->text().simplified());
    settings.endGroup();
    emit authorized(m_loginApi->appInit());
    setIdle();
}

void LoginForm::onLoginError()
{
    QString name = m_loginApi->errorName();
    QString message = m_loginApi->errorMessage();
    if (m_loginApi->statusCode() == -2)
        name = QStringLiteral("Network error");
    if (m_loginApi->isConnectionError()) {
        name = QStringLiteral("Network problem");
        message = tr("Network error");
    }
    qInfo().noquote() << "onLoginError: " << name << message;
    showNote(name.contains(QLatin1String("password")), message);
    setIdle();
}

void LoginForm::onLoginRefused()
{
    QString message = m_loginApi->errorMessage();
    if (message.isEmpty())
        message = tr("Incorrect email or password.");
    qInfo().noquote() << "onLoginError: refused" << message;
    showNote(true, message);
    setIdle();
}

void LoginForm::showNote(bool passwordField, const QString& note)
{
    LineEditNote* field = passwordField ? m_ui->passwordLineEdit : m_ui->emailLineEdit;
    QLabel* label = noteLabel(passwordField);
    field->setBorderColor(kBorderError);
    field->update();
    // One line under the field: a longer message is cut, and whole in its tooltip.
    const QString shown = label->fontMetrics().elidedText(note, Qt::ElideRight, label->maximumWidth());
    label->setText(shown);
    label->setToolTip(shown == note ? QString() : note);
    label->setVisible(!note.isEmpty());
    fitNotes();
}

void LoginForm::fitNotes()
{
    // A note takes its room from the space under the button, so the page keeps its height (no
    // scroll bar comes) and the sign-up link stays where it was.
    int room = 0;
    for (QLabel* note : {m_ui->sessionNoteLabel, m_ui->emailNoteLabel, m_ui->passwordNoteLabel}) {
        if (!note->isHidden())
            room += note->sizeHint().height() + UiMetrics::size(4);
    }
    const int under = UiMetrics::size(45);
    m_ui->buttonSpacer->changeSize(1, qMax(0, under - room), QSizePolicy::Minimum, QSizePolicy::Fixed);
    // What that space cannot give (a note of three lines and more) comes from the gaps between
    // the page's rows, rather than from the note, which the layout would cut.
    QVBoxLayout* rows = m_ui->verticalLayout_5;
    const int gaps = qMax(1, rows->count() - 1);
    const int over = qMax(0, room - under);
    rows->setSpacing(qMax(UiMetrics::size(6), UiMetrics::size(23) - (over + gaps - 1) / gaps));
    rows->invalidate();
}

QLabel* LoginForm::noteLabel(bool passwordField) const
{
    return passwordField ? m_ui->passwordNoteLabel : m_ui->emailNoteLabel;
}

void LoginForm::setSessionEnded(bool ended, const QList<UnsentStop>& unsent)
{
    QLabel* note = m_ui->sessionNoteLabel;
    // Lines of their own: the note is narrower than the sentences.
    QStringList lines;
    if (ended)
        lines << tr("Your session has ended: sign in again.");
    const QDate today = QDate::currentDate();
    const QFontMetrics metrics = note->fontMetrics();
    bool elided = false;
    QStringList whole = lines;
    for (const UnsentStop& stop : unsent) {
        const QString at = QLocale().toString(stop.stoppedAt.time(), QStringLiteral("HH:mm"));
        // On this computer's clock; a stop of another day says which.
        lines << (stop.stoppedAt.date() == today
                      ? tr("Your timer stopped at %1 on this computer;").arg(at)
                      : tr("Your timer stopped at %1 on %2;").arg(at, QLocale().toString(stop.stoppedAt.date(),
                                                                                           QStringLiteral("d MMM"))));
        whole << lines.last();
        // A long address is cut in its middle, so the line keeps to the note's width; the tooltip
        // has it whole.
        const QString tell = tr("sign in as %1 to tell the service.");
        const int room = note->maximumWidth() - metrics.horizontalAdvance(tell.arg(QString()));
        const QString account = metrics.elidedText(stop.account, Qt::ElideMiddle, room);
        elided = elided || account != stop.account;
        lines << tell.arg(account);
        whole << tell.arg(stop.account);
    }
    note->setToolTip(elided ? whole.join(QLatin1Char('\n')) : QString());
    const QString text = lines.join(QLatin1Char('\n'));
    const bool shown = !lines.isEmpty();
    if (note->isHidden() != shown && note->text() == text)
        return;
    note->setText(text);
    note->setVisible(shown);
    fitNotes();
}

void LoginForm::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    if (!waiting) {
        setIdle();
        return;
    }
    m_ui->loginButton->startSpinner();
    m_ui->loginButton->setEnabled(false);
}

QLabel* LoginForm::sessionNote() const
{
    return m_ui->sessionNoteLabel;
}

QString LoginForm::note(bool passwordField) const
{
    const QLabel* label = noteLabel(passwordField);
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

void LoginForm::setIdle()
{
    m_ui->loginButton->setEnabled(true);
    m_ui->loginButton->stopSpinner();
}

void LoginForm::clearPopoverError()
{
    for (LineEditNote* field : {m_ui->emailLineEdit, m_ui->passwordLineEdit}) {
        field->setBorderColor(kBorderRest);
        field->update();
    }
    for (QLabel* note : {m_ui->emailNoteLabel, m_ui->passwordNoteLabel}) {
        note->clear();
        note->setToolTip(QString());
        note->hide();
    }
    fitNotes();
}

void LoginForm::onSignupLabelClicked()
{
    const QUrl url = webPageUrl(QStringLiteral("/signup"));
    qInfo() << "LoginForm: opening" << url.toString();
    QDesktopServices::openUrl(url);
}

void LoginForm::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void LoginForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        m_ui->retranslateUi(this);
        // The form's own placeholders are not for the user: the live texts go back on top.
        applyLiveTexts();
    }
}

#include "moc_LoginForm.cpp"
