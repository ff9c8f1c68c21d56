// Builds one window with an example of each toolkit widget, captioned, and saves it as
// toolkit-sheet.png in the build tree, for a person to look over after changing a widget, the
// palette or the style sheet.
#include "TestSupport.h"

#include "widgets/CheckBoxCustom.h"
#include "widgets/CheckBoxLabel.h"
#include "widgets/ClickableWidget.h"
#include "widgets/ComboBox.h"
#include "widgets/ComboBoxAssignModel.h"
#include "widgets/ComboBoxIcon.h"
#include "widgets/ComboBoxIconListViewDelegate.h"
#include "widgets/ComboBoxIconModel.h"
#include "widgets/ComboBoxPropertyDelegate.h"
#include "widgets/ComboBoxTicketProperty.h"
#include "widgets/ComboBoxWatchersModel.h"
#include "widgets/DropCustom.h"
#include "widgets/DropDown.h"
#include "widgets/DropDownIcon.h"
#include "widgets/DropMenu.h"
#include "widgets/DropMic.h"
#include "widgets/DropProperty.h"
#include "widgets/DropWatchers.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontelloButton.h"
#include "widgets/HoveringListView.h"
#include "widgets/HoveringListViewDelegate.h"
#include "widgets/InfoDialog.h"
#include "widgets/QuickLineEdit.h"
#include "widgets/SendButtonToolTip.h"
#include "widgets/SyncButton.h"
#include "widgets/TextBrowser.h"
#include "widgets/ToolTipWidget.h"
#include "widgets/UiMetrics.h"
#include "widgets/VerticalLabel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace {

QStringList priorityPaths()
{
    QStringList paths;
    for (int p = 1; p <= 8; ++p)
        paths << QStringLiteral(":/assets/images/priorities/%1.svg").arg(p);
    return paths;
}

QPixmap disc(const QColor& color)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(color);
    return pixmap;
}

// A window shown on its own (popups, dialogs) as a picture, since it can't sit in a layout.
QPixmap snapshot(QWidget* window)
{
    window->show();
    QCoreApplication::processEvents();
    const QPixmap picture = window->grab();
    window->hide();
    return picture;
}

// How many different colours the rectangle of `image` holds, up to `enough`.
int colourCount(const QImage& image, const QRect& rect, int enough = 3)
{
    QSet<QRgb> colours;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= enough)
                return colours.size();
        }
    return colours.size();
}

} // namespace

class TestToolkitSheet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
    }

    void writesTheSheet()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        QWidget sheet;
        sheet.setObjectName(QStringLiteral("toolkitSheet"));
        sheet.setStyleSheet(UiMetrics::appStyleSheet
                            + QStringLiteral("#toolkitSheet { background-color: #f4f4f4; }"
                                             "QLabel#caption { color: #555555; font-size: 11px; }"));
        sheet.setAttribute(Qt::WA_StyledBackground);
        auto* grid = new QGridLayout(&sheet);
        grid->setSpacing(UiMetrics::size(14));
        grid->setContentsMargins(16, 16, 16, 16);

        // Caption and widget per cell; `probes` are the widgets whose painting is checked.
        const int columns = 5;
        int cellCount = 0;
        QList<QPair<QString, QWidget*>> probes;
        auto add = [&](const QString& caption, QWidget* widget, bool probe = true) {
            auto* cell = new QWidget;
            auto* column = new QVBoxLayout(cell);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            column->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignTop);
            column->addStretch(1);
            auto* label = new QLabel(caption);
            label->setObjectName(QStringLiteral("caption"));
            column->addWidget(label);
            grid->addWidget(cell, cellCount / columns, cellCount % columns, Qt::AlignTop);
            ++cellCount;
            if (probe)
                probes.append({caption, widget});
        };
        auto picture = [](const QPixmap& pixmap) {
            auto* label = new QLabel;
            label->setPixmap(pixmap);
            label->setFixedSize(pixmap.size() / pixmap.devicePixelRatio());
            return label;
        };

        // Windows first, as pictures.
        auto* info = new InfoDialog(&sheet);
        info->setText(QStringLiteral("The timer was stopped:\nthe system clock is wrong."));
        info->setTitle(QStringLiteral("Tovi"));
        info->setAttribute(Qt::WA_DeleteOnClose, false);
        add("InfoDialog", picture(snapshot(info)));

        auto* dropDown = new DropDown(&sheet);
        dropDown->setItems({"Fix the login form", "Write release notes", "Review ticket #42"});
        dropDown->setItemHeight(UiMetrics::size(36));
        dropDown->showDrop(QPoint(0, 0), 230);
        add("DropDown", picture(snapshot(dropDown)));

        auto* dropIcon = new DropDownIcon(&sheet);
        auto* iconModel = new ComboBoxIconModel(dropIcon);
        iconModel->setItems(priorityPaths().mid(0, 4));
        iconModel->setIconSize(UiMetrics::size(14));
        dropIcon->setModel(iconModel);
        dropIcon->setItemHeight(UiMetrics::size(30));
        dropIcon->setCurrentIndex(1);
        dropIcon->showDrop(QPoint(0, 0), 90);
        add("DropDownIcon", picture(snapshot(dropIcon)));

        auto* dropMic = new DropMic(&sheet);
        dropMic->setItems({"Built-in microphone", "USB headset", "No sound"});
        dropMic->setItemHeight(UiMetrics::size(32));
        dropMic->setCurrentIndex(1);
        dropMic->showDrop(QPoint(0, 0), 220, &sheet);
        add("DropMic", picture(snapshot(dropMic)));

        auto* dropProperty = new DropProperty(&sheet);
        dropProperty->setModel(new ComboBoxTicketProperty(dropProperty));
        dropProperty->setItemHeight(UiMetrics::size(26));
        dropProperty->setCurrentIndex(3);
        dropProperty->showDrop(QPoint(0, 0), 130);
        add("DropProperty", picture(snapshot(dropProperty)));

        auto* dropCustom = new DropCustom(&sheet);
        dropCustom->setModel(new QStringListModel({"Open", "In progress", "Done", "Closed"},
                                                  dropCustom));
        dropCustom->setItemHeight(UiMetrics::size(30));
        dropCustom->setCurrentIndex(1);
        dropCustom->showDrop(QPoint(0, 0), 170);
        add("DropCustom", picture(snapshot(dropCustom)));

        auto* dropWatchers = new DropWatchers(&sheet);
        auto* watchers = new ComboBoxWatchersModel(dropWatchers);
        watchers->setUsers({0});
        dropWatchers->setModel(watchers);
        dropWatchers->setItemHeight(UiMetrics::size(30));
        dropWatchers->showDrop(QPoint(0, 0), 170);
        add("DropWatchers (header)", picture(snapshot(dropWatchers)));

        auto* menuAnchor = new QWidget(&sheet);
        auto* check = new QCheckBox(QStringLiteral("Show hidden projects"));
        check->setChecked(true);
        QList<QWidget*> entries;
        for (const QString& text : {QStringLiteral("Kestrile Demo"), QStringLiteral("Second company")}) {
            auto* entry = new QPushButton(text);
            entry->setStyleSheet(QStringLiteral(
                "QPushButton { color: black; background: transparent; text-align: left; }"));
            entries << entry;
        }
        entries << check;
        DropMenu* menu = createDropMenuWidget(QStringLiteral("companyMenu"), menuAnchor, entries);
        menu->setAnchor(QPoint(0, 400));
        add("DropMenu", picture(snapshot(menu)));

        // Widgets in place.
        auto* elided = new ElidedLabel;
        elided->setFixedWidth(200);
        elided->setText(QStringLiteral("A ticket name far too long for its column, cut short"));
        add("ElidedLabel (200 px)", elided);

        auto* browser = new TextBrowser;
        browser->setFixedWidth(260);
        browser->setHtml(QStringLiteral(
            "<p><b>Release</b> notes with a <a href=\"https://example.com\">link</a>:</p>"
            "<ul><li>first point</li><li><i>second</i> point</li></ul>"));
        add("TextBrowser", browser);

        auto* sync = new SyncButton;
        auto* syncOff = new SyncButton;
        syncOff->setButtonEnabled(false);
        auto* syncPair = new QWidget;
        auto* syncRow = new QHBoxLayout(syncPair);
        syncRow->setContentsMargins(0, 0, 0, 0);
        syncRow->addWidget(sync);
        syncRow->addWidget(syncOff);
        add("SyncButton idle, disabled", syncPair);

        auto* tipHost = new QWidget;
        tipHost->setFixedSize(230, 70);
        auto* tip = new ToolTipWidget(tipHost, tipHost);
        auto* tipLayout = new QVBoxLayout(tip);
        tipLayout->addWidget(new QLabel(QStringLiteral("Copy the link to this ticket")));
        tip->adjustSize();
        tip->move(0, 10);
        add("ToolTipWidget", tipHost);

        auto* sendHost = new QWidget;
        sendHost->setFixedSize(230, 110);
        auto* sendButton = new QPushButton(QStringLiteral("Send"), sendHost);
        sendButton->setGeometry(120, 70, 100, 34);
        auto* chooser = new SendButtonToolTip(sendHost, sendButton, sendHost);
        add("SendButtonToolTip", sendHost);

        auto* clickable = new ClickableWidget;
        clickable->setFixedSize(160, 40);
        clickable->setBackgroundColor(QColor(0xdde8f8));
        auto* clickableLayout = new QHBoxLayout(clickable);
        clickableLayout->addWidget(new QLabel(QStringLiteral("Clickable area")));
        add("ClickableWidget", clickable);

        auto* vertical = new VerticalLabel(QStringLiteral("Vertical text"));
        vertical->setOrientation(Qt::Vertical);
        add("VerticalLabel", vertical);

        auto* buttons = new QWidget;
        auto* buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        buttonRow->addWidget(new FontelloButton(0xFE811, UiMetrics::size(30), nullptr, true,
                                                QColor(0x386ab3)));
        auto* round = new FontelloButton(0xFE84B, UiMetrics::size(30), nullptr, false, Qt::white,
                                         QColor(0x2c5593), Qt::white);
        round->setBgColor(QColor(0x386ab3));
        buttonRow->addWidget(round);
        auto* framed = new FontelloButton(0xFE871, UiMetrics::size(34), UiMetrics::size(16),
                                          UiMetrics::size(17), 1, nullptr, QColor(0xd5d5d5),
                                          Qt::white, QColor(0x386ab3), QColor(0xececec),
                                          QColor(0x386ab3));
        buttonRow->addWidget(framed);
        add("FontelloButton", buttons);

        auto* boxes = new QWidget;
        auto* boxRow = new QHBoxLayout(boxes);
        boxRow->setContentsMargins(0, 0, 0, 0);
        auto* on = new CheckBoxCustom;
        on->setChecked(true);
        auto* off = new CheckBoxCustom;
        for (CheckBoxCustom* box : {on, off}) {
            box->setFixedSize(UiMetrics::size(22), UiMetrics::size(22));
            boxRow->addWidget(box);
        }
        add("CheckBoxCustom on, off", boxes);

        auto* labels = new QWidget;
        auto* labelColumn = new QVBoxLayout(labels);
        labelColumn->setContentsMargins(0, 0, 0, 0);
        auto* checkedLabel = new CheckBoxLabel;
        checkedLabel->setText(QStringLiteral("Show the timer bar"));
        checkedLabel->setChecked(true);
        auto* roundLabel = new CheckBoxLabel;
        roundLabel->setText(QStringLiteral("Start with the system"));
        roundLabel->setBorderRadius(UiMetrics::size(6));
        labelColumn->addWidget(checkedLabel);
        labelColumn->addWidget(roundLabel);
        add("CheckBoxLabel", labels);

        auto* quick = new QuickLineEdit;
        quick->setFixedWidth(220);
        quick->setText(QStringLiteral("Renamed category"));
        quick->showAcceptButton();
        add("QuickLineEdit", quick);

        auto* combo = new ComboBox;
        combo->setItems({"All tickets", "Open", "Closed"});
        combo->setCurrentIndex(1);
        add("ComboBox", combo);

        auto* comboIcon = new ComboBoxIcon;
        comboIcon->setItems(priorityPaths());
        add("ComboBoxIcon", comboIcon);

        // Picker models painted by their delegates in plain lists.
        auto pickerList = [](QAbstractItemModel* model, QAbstractItemDelegate* delegate, int rows,
                             int rowHeight, int width) {
            auto* view = new QListView;
            model->setParent(view);
            delegate->setParent(view);
            view->setModel(model);
            view->setItemDelegate(delegate);
            view->setFrameShape(QFrame::NoFrame);
            view->setFixedSize(width, rows * rowHeight);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            return view;
        };
        auto* priorityDelegate = new ComboBoxPropertyDelegate;
        priorityDelegate->setHeight(UiMetrics::size(26));
        QListView* priorities = pickerList(new ComboBoxTicketProperty, priorityDelegate, 4,
                                           UiMetrics::size(26), 140);
        priorities->setCurrentIndex(priorities->model()->index(1, 0));
        add("ComboBoxTicketProperty + PropertyDelegate", priorities);

        auto* icons = new ComboBoxIconModel;
        icons->setItems(priorityPaths().mid(3, 4));
        auto* iconDelegate = new ComboBoxIconListViewDelegate;
        iconDelegate->setHeight(UiMetrics::size(28));
        add("ComboBoxIconModel + IconDelegate",
            pickerList(icons, iconDelegate, 4, UiMetrics::size(28), 90));

        auto* assign = new ComboBoxAssignModel;
        assign->setIconSize(UiMetrics::size(20));
        assign->setUsers({0});
        auto* assignDelegate = new ComboBoxPropertyDelegate;
        assignDelegate->setHeight(UiMetrics::size(30));
        auto* watchersHeader = new ComboBoxWatchersModel;
        watchersHeader->setUsers({0});
        auto* watchersDelegate = new ComboBoxPropertyDelegate;
        watchersDelegate->setHeight(UiMetrics::size(30));
        auto* people = new QWidget;
        auto* peopleColumn = new QVBoxLayout(people);
        peopleColumn->setContentsMargins(0, 0, 0, 0);
        peopleColumn->setSpacing(0);
        peopleColumn->addWidget(pickerList(assign, assignDelegate, 1, UiMetrics::size(30), 170));
        peopleColumn->addWidget(
            pickerList(watchersHeader, watchersDelegate, 1, UiMetrics::size(30), 170));
        add("AssignModel + WatchersModel rows", people);

        // The hovering list with its light rows, long enough to scroll.
        auto* rows = new QStandardItemModel(&sheet);
        const QStringList names = {"Kestrile Demo", "Website", "Mobile app", "Back office",
                                   "Marketing", "Support"};
        const QColor colours[] = {QColor(0x2a73e1), QColor(0xe1732a), QColor(0x23a36b),
                                  QColor(0x9b3bd1), QColor(0xd13b5c), QColor(0x777777)};
        for (int i = 0; i < names.size(); ++i) {
            auto* item = new QStandardItem(names.at(i));
            item->setData(disc(colours[i]), Qt::DecorationRole);
            if (i == 0) {
                QFont bold = QApplication::font();
                bold.setBold(true);
                item->setData(bold, Qt::FontRole);
            }
            rows->appendRow(item);
        }
        auto* hovering = new HoveringListView;
        auto* rowDelegate = new HoveringListViewDelegate(hovering);
        rowDelegate->setItemHeight(UiMetrics::size(44));
        hovering->setItemDelegate(rowDelegate);
        hovering->setModel(rows);
        hovering->setFixedSize(240, UiMetrics::size(44) * 4 + 2);
        hovering->setCurrentIndex(rows->index(1, 0));
        add("HoveringListView + HoveringListViewDelegate", hovering);

        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The send-key chooser opens on its button's tool-tip event.
        sendButton->installEventFilter(chooser);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), sendButton->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(sendButton, &help);
        QVERIFY(chooser->popup()->isVisible());
        QTest::qWait(50);

        const QImage image = sheet.grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 400 && image.height() > 400);
        QVERIFY(colourCount(image, image.rect(), 50) >= 50);
        for (const auto& probe : probes) {
            QWidget* widget = probe.second;
            const QRect rect(widget->mapTo(&sheet, QPoint(0, 0)), widget->size());
            QVERIFY2(!rect.isEmpty(), qPrintable(probe.first));
            QVERIFY2(colourCount(image, rect) >= 3, qPrintable(probe.first + " painted one colour"));
        }

        const QString path = QStringLiteral(TOVI_BINARY_DIR "/toolkit-sheet.png");
        QFile::remove(path);
        QVERIFY(image.save(path));
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(QImage(path).size(), image.size());
        qInfo() << "toolkit sheet:" << path;
    }
};

TOVI_TEST_MAIN(TestToolkitSheet)
#include "tst_toolkitsheet.moc"
