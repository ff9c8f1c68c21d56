#include "capture_frame/RecordsButtonMenu.h"

#include "capture_frame/RecordButton.h"
#include "capture_frame/RecordIntervalButton.h"
#include "capture_frame/StartRecordButton.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/SoundDevices.h"
#include "widgets/DropMic.h"
#include "widgets/EventFilter.h"
#include "widgets/UiMetrics.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListView>
#include <QSpacerItem>
#include <QStringListModel>
#include <QTimer>

namespace {

const QChar kNoMicGlyph(0xE877);
const QChar kMicGlyph(0xE8C5);
const QChar kSoundOffGlyph(0xE8C7);
const QChar kSoundOnGlyph(0xE8C8);
const QChar kGalleryGlyph(0xE8C4);
const QChar kStopGlyph(0xE908);
const QChar kNoKey(QLatin1Char(' '));

// The rows after the stored choice while the sound server's list is not in.
const char* const kAskingRow = "Asking the sound server\u2026";
const char* const kSilentRow = "The sound server does not answer";

// After construction, so the countdown choice arrives once the overlay wired the toolbar.
constexpr int kRestoreIntervalDelayMs = 100;

} // namespace

QList<RecordsButtonMenu::AudioInput> RecordsButtonMenu::s_audioInputs;

RecordsButtonMenu::RecordsButtonMenu(QWidget* parent)
    : QWidget(parent)
{
    m_spacer = new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(UiMetrics::size(2));
    layout->setContentsMargins(0, 0, 0, 0);

    m_dropMic = new DropMic(parent);
    s_audioInputs.clear();
    m_dropMic->setItemHeight(UiMetrics::size(30));
    connect(m_dropMic, &DropMic::currentIndexChanged, this, &RecordsButtonMenu::storeMicrophone);
    m_dropMic->installEventFilter(new EventFilter(m_dropMic, QEvent::Leave, [this](QEvent*) {
        m_dropMic->hide();
        return false;
    }));
    m_dropMic->hide();

    m_micButton = new RecordButton(kNoMicGlyph, QStringLiteral("Select Microphone"), kNoKey, false, this);
    layout->addWidget(m_micButton);
    connect(m_dropMic, &DropMic::currentIndexChanged, this, [this](int row) {
        // A row past the inputs only says that the list is not in: the choice stays.
        if (row < s_audioInputs.size())
            showMicrophoneChoice(row);
        m_dropMic->hide();
    });
    connect(m_micButton, &QPushButton::clicked, this, &RecordsButtonMenu::onMicrophoneClicked);

    m_systemSoundButton = new RecordButton(kSoundOffGlyph, QStringLiteral("Enable System Sound"), kNoKey,
                                           true, this);
    layout->addWidget(m_systemSoundButton);
    connect(m_systemSoundButton, &QPushButton::toggled, this, [this](bool checked) {
        m_systemSoundButton->setGlyph(checked ? kSoundOnGlyph : kSoundOffGlyph);
        storeSystemSound(checked);
    });
    connect(m_systemSoundButton, &QPushButton::clicked, this, [this] {
        if (m_systemSoundButton->isVisible())
            storeSystemSound(m_systemSoundButton->isChecked());
    });

    m_intervalButton = new RecordIntervalButton(this);
    layout->addWidget(m_intervalButton);
    layout->addItem(m_spacer);

    m_galleryButton = new RecordButton(kGalleryGlyph, QStringLiteral("Open Gallery"), kNoKey, false, this);
    layout->addWidget(m_galleryButton);
    connect(m_galleryButton, &QPushButton::clicked, this, [this] { emit modeSelected(GalleryIndex); });

    m_startButton = new StartRecordButton(this);
    connect(m_intervalButton, &RecordIntervalButton::interval, m_startButton, &StartRecordButton::changeInterval);
    addHints(m_intervalButton, m_intervalButton->hint());
    connect(m_startButton, &StartRecordButton::startRecord, this, &RecordsButtonMenu::modeSelected);
    addHints(m_startButton, m_startButton->hint());
    layout->addWidget(m_startButton);

    m_stopButton = new RecordButton(kStopGlyph, QString(), kNoKey, false, this);
    layout->addWidget(m_stopButton);
    connect(m_stopButton, &QPushButton::clicked, this, [this] { emit modeSelected(StopIndex); });

    for (RecordButton* button : {m_micButton, m_systemSoundButton, m_galleryButton})
        addHints(button, button->hint());

    adjustSize();
    // Asking the sound system for its inputs loads its libraries and probes every card (dozens
    // of console lines, tens of milliseconds): the list is asked for when a video capture is
    // prepared or the microphone button is clicked. Until it is in the button shows the stored
    // choice.
    showMicrophoneChoice(Globals::instance().settings()->useAudioDevice() ? 1 : 0);
    connect(SoundDevices::instance(), &SoundDevices::inputsChanged, this, &RecordsButtonMenu::onInputsChanged);
    connect(this, &RecordsButtonMenu::changeButtons, this, &RecordsButtonMenu::onChangeButtons,
            Qt::DirectConnection);
    QTimer::singleShot(kRestoreIntervalDelayMs, this, [this] { m_intervalButton->restoreInterval(); });
}

RecordsButtonMenu::~RecordsButtonMenu()
{
    delete m_dropMic;
}

void RecordsButtonMenu::addHints(QWidget* button, const QString& hint)
{
    button->installEventFilter(new EventFilter(button, QEvent::Enter, [this, hint](QEvent*) {
        emit showHint(hint);
        return false;
    }));
    button->installEventFilter(new EventFilter(button, QEvent::Leave, [this](QEvent*) {
        emit hideHint();
        return false;
    }));
}

void RecordsButtonMenu::setMenuWidth(int width)
{
    if (this->width() == width)
        return;
    adjustSize();
    setFixedWidth(std::max(width, layout()->sizeHint().width()));
}

QList<RecordsButtonMenu::AudioInput> RecordsButtonMenu::audioInputsFrom(const QString& defaultDevice,
                                                                        const QStringList& devices)
{
    QList<AudioInput> inputs{{QStringLiteral("Do not record audio"), QString()}};
    QStringList listed;
    auto add = [&](const QString& device) {
        if (listed.contains(device))
            return;
        listed.append(device);
        inputs.append({device.simplified(), device});
    };
    if (!defaultDevice.isEmpty())
        add(defaultDevice);
    for (const QString& device : devices)
        add(device);
    return inputs;
}

QList<RecordsButtonMenu::AudioInput> RecordsButtonMenu::availableAudioInputs()
{
    return audioInputsOf(SoundDevices::instance()->inputs());
}

QList<RecordsButtonMenu::AudioInput> RecordsButtonMenu::audioInputsOf(const SoundDevices::Inputs& inputs)
{
    if (!inputs.answered)
        return audioInputsFrom(QString(), QStringList());
    return audioInputsFrom(inputs.defaultName(), inputs.names());
}

int RecordsButtonMenu::listMicrophones()
{
    SoundDevices* devices = SoundDevices::instance();
    const SoundDevices::Inputs inputs = devices->inputs();
    const bool answered = inputs.answered;
    s_audioInputs = audioInputsOf(inputs);
    Settings* settings = Globals::instance().settings();
    const QString stored = settings->lastAudioDevice();
    int row = 0;
    if (settings->useAudioDevice()) {
        for (int i = 1; i < s_audioInputs.size(); ++i) {
            if (s_audioInputs.at(i).second == stored) {
                row = i;
                break;
            }
        }
        if (row == 0 && answered) {
            // The stored microphone is no longer offered.
            settings->setUseAudioDevice(false);
            settings->save();
        } else if (row == 0 && !stored.isEmpty()) {
            // A list the server did not give says nothing of the stored microphone: it stays.
            s_audioInputs.append({stored.simplified(), stored});
            row = s_audioInputs.size() - 1;
        }
    }
    QStringList names;
    for (const AudioInput& input : qAsConst(s_audioInputs))
        names.append(input.first);
    if (!answered)
        names.append(tr(devices->status() == SoundDevices::Status::Silent ? kSilentRow : kAskingRow));
    m_dropMic->setItems(names);
    m_dropMic->setCurrentIndex(row);
    return row;
}

void RecordsButtonMenu::onInputsChanged()
{
    if (!m_asked)
        return;
    showMicrophoneChoice(listMicrophones());
    // Its height follows the rows.
    if (m_dropMic->isVisible())
        m_dropMic->showDrop(m_dropAt, listWidth(), parentWidget());
}

int RecordsButtonMenu::listWidth() const
{
    const int usual = UiMetrics::size(250);
    const auto* model = qobject_cast<const QStringListModel*>(m_dropMic->view()->model());
    const QStringList shown = model ? model->stringList() : QStringList();
    if (shown.size() <= s_audioInputs.size())
        return usual;
    // The row that says why the list is not in is read whole; the inputs' names are elided as
    // always. The row's text starts after a margin and a gap and ends a margin before its end
    // (ListViewDelegate), inside the popup's and the view's frames.
    m_dropMic->view()->ensurePolished();
    const QMargins frame = m_dropMic->view()->contentsMargins();
    // The popup's 1-pixel margins on either side.
    const int around = frame.left() + frame.right() + 2 + 2 * UiMetrics::size(15) + UiMetrics::size(8);
    return std::max(usual, QFontMetrics(QFont()).horizontalAdvance(shown.last()) + around + 2);
}

void RecordsButtonMenu::showMicrophoneChoice(int row)
{
    const bool none = row <= 0;
    m_micButton->setCheckable(none);
    m_micButton->setChecked(none);
    m_micButton->setGlyph(none ? kNoMicGlyph : kMicGlyph);
}

void RecordsButtonMenu::refreshMicrophones()
{
    m_asked = true;
    SoundDevices::instance()->ask();
    showMicrophoneChoice(listMicrophones());
}

void RecordsButtonMenu::onMicrophoneClicked()
{
    if (m_dropMic->isVisible())
        return;
    m_asked = true;
    SoundDevices::instance()->ask();
    listMicrophones();
    m_dropAt = QCursor::pos();
    m_dropMic->showDrop(m_dropAt, listWidth(), parentWidget());
}

void RecordsButtonMenu::storeMicrophone(int row)
{
    Settings* settings = Globals::instance().settings();
    if (row >= 1) {
        if (row >= s_audioInputs.size())
            return;
        settings->setLastAudioDevice(s_audioInputs.at(row).second);
        settings->setUseAudioDevice(true);
        settings->save();
        return;
    }
    settings->setUseAudioDevice(false);
    settings->save();
}

void RecordsButtonMenu::storeSystemSound(bool checked)
{
    // A checked button means: no system sound.
    Settings* settings = Globals::instance().settings();
    settings->setUseSystemAudioDevice(!checked);
    settings->save();
}

void RecordsButtonMenu::onChangeButtons(bool isEnable)
{
    if (isEnable)
        refreshMicrophones();
    m_micButton->setVisible(isEnable);
    m_galleryButton->setVisible(isEnable);
    m_startButton->setVisible(isEnable);
    m_intervalButton->setVisible(isEnable);
    m_systemSoundButton->setVisible(isEnable && m_systemSoundAvailable);
    m_stopButton->setVisible(!isEnable);
    if (isEnable)
        m_intervalButton->restoreInterval();
}

#include "moc_RecordsButtonMenu.cpp"
