#include "../right_pane/right_pane_fixture.h"

#include "omni/panels/right_pane/field_rows.h"
#include "omni/view/web_body.h"

#include <QRadioButton>
#include <QWheelEvent>

TEST(FieldSettingsPopup, Placement) {
    const struct {
        QPoint row;
        QSize window;
        QPoint expected;
    } cases[] = {
        {{100, 40}, {1200, 800}, {8, 40}},       // 100 - 308 is below 8
        {{1000, 750}, {1200, 800}, {692, 532}},  // 750 + 260 > 792: 800 - 268
        {{1000, 100}, {1200, 270}, {692, 8}},    // a window lower than 276
        {{1000, 300}, {1200, 800}, {692, 300}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldSettingsPopup::placement(c.row, c.window), c.expected) << c.row.x() << "," << c.row.y();
}

// A tap on a timestamp row selects it and opens its popup beside the row; a choice sends its
// event, the popup stays and shows the new value; a second popup replaces the first; a press outside closes it,
// a wheel does not.
TEST_F(RightPaneTest, PopupOpensChoosesAndCloses) {
    open();
    auto p7m = add(QStringLiteral("deed.pdf.p7m"), QByteArray("envelope"), 1);
    MultidocService::instance().setDocSelected(p7m->index);
    auto timestamp = FieldsService::instance().addSignTimestampHandle();
    auto cades = FieldsService::instance().addSignCadesHandle();
    ASSERT_TRUE(timestamp && cades);
    newState();
    ToSignItem* tsRow = nullptr;
    ToSignItem* cadesRow = nullptr;
    for (ToSignItem* r : right().list(1)->findChildren<ToSignItem*>())
        (r->field()->type == MySignType::timestamp ? tsRow : cadesRow) = r;
    ASSERT_TRUE(tsRow && cadesRow);
    showTab(1);
    QCoreApplication::processEvents();

    // One tap: the row's machine selects the field and emits, and the row and its popup stay.
    const QPointer<ToSignItem> tapped(tsRow);
    QTest::mouseClick(tsRow, Qt::LeftButton);
    ASSERT_EQ(bloc->of<OnFieldSelectEvent>().size(), 1u);
    FieldsService::instance().selectField(*timestamp);
    newState();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FieldSettingsPopup* popup = FieldSettingsPopup::open();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(tapped);
    EXPECT_TRUE(tsRow->selected());
    const QPoint rowAt = tsRow->mapTo(page.get(), QPoint());
    EXPECT_EQ(popup->pos(), FieldSettingsPopup::placement(rowAt, page->size()));
    EXPECT_EQ(popup->width(), 300);
    auto options = popup->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 2);
    EXPECT_TRUE(options[0]->isChecked());  // attached

    QTest::mouseClick(popup->findChildren<QWidget*>(QStringLiteral("popup.option"))[1], Qt::LeftButton);
    ASSERT_EQ(bloc->of<OnFieldTimestampModeChangeEvent>().size(), 1u);
    EXPECT_EQ(bloc->of<OnFieldTimestampModeChangeEvent>()[0]->fieldKey, timestamp->key);
    EXPECT_EQ(bloc->of<OnFieldTimestampModeChangeEvent>()[0]->timestampMode, TimestampMode::detached);
    // The machine changes the field and emits: the popup follows.
    timestamp->fieldSettings.timestampMode = TimestampMode::detached;
    newState();
    ASSERT_EQ(FieldSettingsPopup::open(), popup);
    EXPECT_TRUE(options[1]->isChecked());
    EXPECT_FALSE(options[0]->isChecked());

    // The wheel passes, a second row's popup replaces this one.
    QWheelEvent wheel(QPointF(10, 10), page->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->webBody(), &wheel);
    EXPECT_EQ(FieldSettingsPopup::open(), popup);
    // A press on another row only closes this popup; the next tap opens that row's.
    QTest::mouseClick(cadesRow, Qt::LeftButton);
    EXPECT_EQ(FieldSettingsPopup::open(), nullptr);
    EXPECT_TRUE(bloc->of<OnFieldSelectEvent>().size() == 1u);  // the tap on the timestamp row only
    QTest::mouseClick(cadesRow, Qt::LeftButton);
    QCoreApplication::processEvents();
    FieldSettingsPopup* second = FieldSettingsPopup::open();
    ASSERT_TRUE(second);
    EXPECT_NE(second, popup);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<FieldSettingsPopup*>().size(), 1);
    EXPECT_EQ(second->findChildren<QRadioButton*>().size(), 2);
    // Opened again from code while one is open: still exactly one.
    showFieldRowSettingsPopup(tsRow, [&](QWidget* parent, std::function<void()> close) {
        return timestampModeSettingsContent(timestamp, std::move(close), parent);
    });
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<FieldSettingsPopup*>().size(), 1);
    second = FieldSettingsPopup::open();

    // A press outside closes without reaching what lies below.
    const size_t before = bloc->events.size();
    QTest::mousePress(page->layer(WebPage::header), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(FieldSettingsPopup::open(), nullptr);
    EXPECT_EQ(bloc->events.size(), before);
}

// A CAdES field on a PDF has no popup; a timestamp popup's close icon closes it.
TEST_F(RightPaneTest, PopupOnlyWhereOfferedAndCloseIcon) {
    open();
    auto pdf = addPdf(QStringLiteral("a.pdf"));
    MultidocService::instance().setDocSelected(pdf->index);
    FieldsService::instance().addSignCadesHandle();
    FieldsService::instance().addSignTimestampHandle();
    newState();
    showTab(1);
    QCoreApplication::processEvents();
    for (ToSignItem* r : right().list(1)->findChildren<ToSignItem*>()) {
        QTest::mouseClick(r, Qt::LeftButton);
        if (r->field()->type == MySignType::cades) {
            EXPECT_EQ(FieldSettingsPopup::open(), nullptr);
        } else {
            ASSERT_TRUE(FieldSettingsPopup::open());
            QTest::mouseClick(FieldSettingsPopup::open()->findChild<QWidget*>(QStringLiteral("popup.close")),
                              Qt::LeftButton);
            EXPECT_EQ(FieldSettingsPopup::open(), nullptr);
        }
    }
}

// The popup lies in the window, outside the page: it goes with its row, and with the page (a
// logout takes the page while the popup is open), so no later tap reaches a machine that is gone.
TEST_F(RightPaneTest, PopupGoesWithItsRowAndItsPage) {
    QWidget shell;
    shell.resize(1200, 800);
    page = std::make_unique<WebPage>(&shell, bloc.get());
    page->setGeometry(shell.rect());
    shell.show();
    QCoreApplication::processEvents();
    auto p7m = add(QStringLiteral("deed.pdf.p7m"), QByteArray("envelope"), 1);
    MultidocService::instance().setDocSelected(p7m->index);
    auto timestamp = FieldsService::instance().addSignTimestampHandle();
    ASSERT_TRUE(timestamp);
    newState();
    showTab(1);
    const auto openFromRow = [&] {
        for (ToSignItem* r : right().list(1)->findChildren<ToSignItem*>())
            QTest::mouseClick(r, Qt::LeftButton);
        return FieldSettingsPopup::open();
    };
    const auto popupsLeft = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shell.findChildren<FieldSettingsPopup*>().size();
    };

    // The field is removed: its row goes, the popup with it.
    ASSERT_TRUE(openFromRow());
    EXPECT_EQ(FieldSettingsPopup::open()->parentWidget(), &shell);
    FieldsService::instance().removeFieldByKey(timestamp->key);
    newState();
    EXPECT_EQ(FieldSettingsPopup::open(), nullptr);
    EXPECT_EQ(popupsLeft(), 0);

    // The page goes while the popup is open.
    timestamp = FieldsService::instance().addSignTimestampHandle();
    newState();
    showTab(1);
    QPointer<FieldSettingsPopup> popup = openFromRow();
    ASSERT_TRUE(popup);
    QPointer<QWidget> option = popup->findChildren<QWidget*>(QStringLiteral("popup.option")).value(1);
    ASSERT_TRUE(option);
    page.reset();
    EXPECT_EQ(FieldSettingsPopup::open(), nullptr);
    if (option && option->isVisible())
        QTest::mouseClick(option, Qt::LeftButton);
    EXPECT_EQ(popupsLeft(), 0);
    EXPECT_TRUE(bloc->of<OnFieldTimestampModeChangeEvent>().empty());
}
