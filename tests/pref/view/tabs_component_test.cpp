/*
 * Clicks and renders the signature preference views of TabsComponent and checks what they draw and
 * which events they send. The fixture puts a recording OmniBloc on the window, so an answered tap
 * ends as an entry in its event list and changes no state. The tests steer the views through the
 * shared Signer singleton, setting its choice, its pending-edit flag and its previews by hand, so
 * those values must be in place before the tap or build they govern. The last test needs no widget
 * and checks plain name lookups.
 */
#include "login_ui_fixture.h"

#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "pref/view/tabs_component.h"
#include "theme/brand_color.h"

#include "fake_omni_services.h"

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>

namespace {

// A workspace machine that only records what the views send it.
class RecordingOmni final : public OmniBloc {
public:
    explicit RecordingOmni(QObject* parent) : OmniBloc(std::make_shared<FakeOmniServices>(), parent) {}
    // Keeps the event without passing it to the base, so nothing reacts to it and Signer stays as
    // the test set it. Events stay in order of arrival, which lets a test read the newest with
    // back().
    void add(DashEventPtr event) override { events.push_back(std::move(event)); }
    std::vector<DashEventPtr> events;
};

// Encodes a picture of one opaque colour in memory, in the same form as the preview bytes the
// views receive.
QByteArray png(QColor color, QSize size = {120, 40}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class TabsComponentTest : public LoginUiFixture {
protected:
    TabsComponentTest() {
        omni = new RecordingOmni(window.get());
        OmniBloc::provide(window.get(), omni);
        Signer& signer = Signer::instance();
        // The three preferences share one picture and differ only in their key. None of them is
        // selected.
        for (const char* key : {"pref-a", "pref-b", "pref-c"}) {
            auto settings = std::make_shared<SignatureSettings>();
            settings->key = QString::fromLatin1(key);
            settings->preference->completeImage = png(Qt::darkBlue);
            signer.signatureSettings.append(settings);
        }
    }
    ~TabsComponentTest() override {
        // The window, parent of the recording bloc, is released before the two singletons are
        // reset.
        window.reset();
        MethodChannelOmniBloc::resetInstance();
        TabsComponent::resetInstance();
    }

    QWidget* list() {
        QWidget* w = show(TabsComponent::instance().buildListPreviewPreference());
        // tap() aims at the centre of a widget's rect, so the list needs a fixed size and a
        // finished layout before a preview is clicked.
        w->setGeometry(0, 0, 220, 300);
        settle();
        return w;
    }
    // Finds a preview by its object name, "preview." plus the key, and gives null when the list
    // has none for that key.
    QWidget* preview(QWidget* list, const char* key) {
        return list->findChild<QWidget*>(QStringLiteral("preview.") + QLatin1String(key));
    }
    static void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    template <typename E>
    int sent() const {
        // Counts the recorded events that are an E or derived from it; the cast gives null for
        // other kinds, which add 0.
        int n = 0;
        for (const auto& e : omni->events)
            n += dynamic_cast<const E*>(e.get()) != nullptr;
        return n;
    }

    RecordingOmni* omni = nullptr;
};

TEST_F(TabsComponentTest, FrameColoursFollowTheChoiceAndThePendingEdit) {
    Signer& signer = Signer::instance();
    const BrandColor& brand = BrandColor::instance();
    // Nothing chosen: no green.
    for (const char* key : {"pref-a", "pref-b"})
        EXPECT_EQ(TabsComponent::previewFrameColor(QString::fromLatin1(key)), 0xFFE9E9E9u);
    signer.selectedPrefKey = QStringLiteral("pref-b");
    EXPECT_EQ(TabsComponent::previewFrameColor(QStringLiteral("pref-b")), brand.accent);
    EXPECT_EQ(TabsComponent::previewFrameColor(QStringLiteral("pref-a")), 0xFFE9E9E9u);
    // A pending edit leaves the chosen frame in the accent colour and turns the other one from
    // grey to purple.
    signer.selection.changed = true;
    EXPECT_EQ(TabsComponent::previewFrameColor(QStringLiteral("pref-b")), brand.accent);
    EXPECT_EQ(TabsComponent::previewFrameColor(QStringLiteral("pref-a")), brand.purple);
}

TEST_F(TabsComponentTest, PreviewsAnswerTapsOnlyWithoutAPendingEdit) {
    QWidget* w = list();
    ASSERT_NE(preview(w, "pref-c"), nullptr);
    tap(preview(w, "pref-c"));
    // This has to stop the test on failure, because back() on an empty vector is undefined.
    ASSERT_EQ(sent<OnPreferencesSelectingEvent>(), 1);
    EXPECT_EQ(static_cast<const OnPreferencesSelectingEvent*>(omni->events.back().get())->prefKey, "pref-c");
    // The flag is raised after the list was built, so the previews have to obey its value at the
    // time of the tap. The count staying at 1 shows that the second tap sent nothing.
    Signer::instance().selection.changed = true;
    tap(preview(w, "pref-a"));
    EXPECT_EQ(sent<OnPreferencesSelectingEvent>(), 1);
}

TEST_F(TabsComponentTest, NoSavedPreferencesShowNothing) {
    Signer::instance().signatureSettings.clear();
    // With no preferences the builder still returns a widget, but one without children.
    QWidget* w = list();
    EXPECT_TRUE(w->findChildren<QWidget*>().isEmpty());
}

TEST_F(TabsComponentTest, TilesTakeTapsByTheCurrentLayoutAndTheEditableFlag) {
    Signer& signer = Signer::instance();
    signer.selection.settings = signer.signatureSettings[0]->clone();
    signer.selection.settings.preference->layout = SignatureLayout::LEFT;
    signer.previews[SignatureLayout::LEFT] = png(Qt::darkGreen);
    signer.previews[SignatureLayout::TOP] = png(Qt::darkRed);
    // FULL has no preview here and is not the current layout; the builder answers with null, not
    // with an empty tile.
    EXPECT_EQ(TabsComponent::instance().buildSelectecPref(SignatureLayout::FULL), nullptr);

    auto* left = show(TabsComponent::instance().buildSelectecPref(SignatureLayout::LEFT));
    left->setGeometry(0, 0, 200, 80);
    auto* top = show(TabsComponent::instance().buildSelectecPref(SignatureLayout::TOP));
    // Placed below the first tile (0 to 79), so the two never overlap and each click meets the
    // tile it is meant for.
    top->setGeometry(0, 90, 200, 80);
    settle();
    EXPECT_EQ(left->findChild<QWidget*>(QStringLiteral("tileVeil")), nullptr);
    QWidget* veil = top->findChild<QWidget*>(QStringLiteral("tileVeil"));
    ASSERT_NE(veil, nullptr);
    // The card is inset by 14 on the left and right, and the veil lies within its 1 pixel frame: x
    // = 14 + 1 = 15, width = 200 - 28 - 2 = 170, height = 80 - 2 = 78.
    EXPECT_EQ(veil->geometry(), QRect(15, 1, 200 - 28 - 2, 78));

    // The flag blocks only the tiles of other layouts. The veiled tile sends nothing, while the
    // current one still sends its event.
    signer.selection.settings.editable = false;
    tap(veil);
    EXPECT_EQ(sent<OnPreferencesLayoutEvent>(), 0);
    tap(left->childAt(left->rect().center()));  // the current tile's card
    EXPECT_EQ(sent<OnPreferencesLayoutEvent>(), 1);
    signer.selection.settings.editable = true;
    tap(veil);
    ASSERT_EQ(sent<OnPreferencesLayoutEvent>(), 2);
    EXPECT_EQ(static_cast<const OnPreferencesLayoutEvent*>(omni->events.back().get())->newLayout, SignatureLayout::TOP);
}

// A tile draws its picture within 100 x 30 with its aspect ratio kept, in the middle of the card.
TEST_F(TabsComponentTest, TilePicturesKeepTheirAspectRatioInTheMiddle) {
    Signer& signer = Signer::instance();
    signer.selection.settings = signer.signatureSettings[0]->clone();
    // Pictures shrink by the tighter limit and are not enlarged: 600 x 60 is bound by its width
    // (100 x 10), 300 x 180 by its height (50 x 30), 200 x 60 by both, and 40 x 20 keeps its size.
    const struct {
        QSize picture;
        QSize drawn;
    } cases[] = {{{600, 60}, {100, 10}}, {{300, 180}, {50, 30}}, {{200, 60}, {100, 30}}, {{40, 20}, {40, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.width());
        signer.selection.settings.preference->layout = SignatureLayout::TOP;
        signer.previews[SignatureLayout::TOP] = png(Qt::black, c.picture);
        std::unique_ptr<QWidget> tile(TabsComponent::instance().buildSelectecPref(SignatureLayout::TOP));
        // A 228 x 80 tile has its middle at 114, 40, the point expected below.
        tile->setGeometry(0, 0, 228, 80);
        const QImage shot = tile->grab().toImage();
        // Starts as a null rectangle and grows by each dark pixel into the bounding box of the
        // black picture. The tolerance of 1 allows for rounding and softened edges.
        QRect dark;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 60)
                    dark |= QRect(x, y, 1, 1);
        EXPECT_NEAR(dark.width(), c.drawn.width(), 1);
        EXPECT_NEAR(dark.height(), c.drawn.height(), 1);
        EXPECT_NEAR(dark.center().x(), 114, 1);
        EXPECT_NEAR(dark.center().y(), 40, 1);
    }
}

TEST_F(TabsComponentTest, PatternNamesAndFontFamilies) {
    EXPECT_EQ(PatternDiFirmaExt::name(PatternDiFirma::patter05),
              LocaleService::instance().translate(QStringLiteral("sett.signatures.txt.pattern.05")));
    EXPECT_FALSE(PatternDiFirmaExt::name(PatternDiFirma::patter10).isEmpty());
    EXPECT_EQ(patternDiFirmaText(PatternDiFirma::patter10), "PatternDiFirma.patter10");
    // The family name need not match the enumerator: fontSolonic gives "Salonica".
    EXPECT_EQ(fontImgTextFamily(FontImgText::fontSolonic), "Salonica");
    EXPECT_EQ(fontImgTextFamily(FontImgText::fontCaveat), "Caveat");
    EXPECT_EQ(fontImgTextText(FontImgText::fontYellowtail), "FontImgText.fontYellowtail");
}

}  // namespace
