/*
 * Shows up to two sections, one for PAdES and one for CAdES, each with a count of fields, a lock
 * icon and a row of radio buttons. The constructor builds both once; refresh fills them from the
 * blocks it is given, hides the section without a block and sets the height, and place stacks what
 * is left. A click is only reported through onChoice; texts and visibility change when refresh is
 * called with new blocks.
 */
#include "omni/panels/confirm/timestamp_choices_view.h"

#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/my_divider.h"
#include "widgets/my_flex.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

namespace {

// The order is shared: the index is the button's id in its group and its place in radios and
// labels, and refresh writes the label texts by it. A reordering has to change those too.
constexpr std::array<ConfirmTimestamp, 3> kValues{ConfirmTimestamp::none, ConfirmTimestamp::all,
                                                  ConfirmTimestamp::choose};
constexpr int kChoiceHeight = 22;
constexpr int kChoiceGap = 10;
constexpr int kChoiceRunGap = 4;
constexpr int kDividerHeight = 10;
// The room that follows each kind's section.
constexpr int kSectionGap = 22;

// A span of n columns at every window size.
QString columns(int n) { return QStringLiteral("xs-%1").arg(n); }

// The translated parts are escaped because the label reads HTML. The closing non-breaking spaces
// hold the lock icon off the text, as the row has no spacing and plain spaces at the end would
// collapse.
QString richLine(const TimestampKindBlock& b) {
    const QString blue = argb(ThemeRoles::onCard(BrandColor::instance().primary, ColorRole::primary)).name();
    return RichPiece{b.numberKey1, {}, Emphasis::none}.text().toHtmlEscaped() +
           QStringLiteral("<span style=\"font-weight:700;color:%1\">%2</span>").arg(blue).arg(b.fields) +
           RichPiece{b.numberKey2, {}, Emphasis::none}.text().toHtmlEscaped() + QStringLiteral("&nbsp;&nbsp;&nbsp;");
}

QString tooltipHtml(const std::vector<RichPiece>& pieces) {
    QString html;
    for (const RichPiece& p : pieces) {
        const QString text = p.text().toHtmlEscaped();
        // Any emphasis other than none becomes bold.
        html += p.emphasis == Emphasis::none ? text : QStringLiteral("<b>") + text + QStringLiteral("</b>");
    }
    return html;
}

// The choices of one kind in a row that wraps: 10 apart, 4 between rows.
class ChoicesWrap final : public QWidget {
public:
    // Takes the widgets as its children and copies only the pointers, so the section goes on
    // changing the same buttons and labels that are placed here.
    ChoicesWrap(const std::array<QRadioButton*, 3>& radios, const std::array<MyText*, 3>& labels)
        : radios_(radios), labels_(labels) {
        for (std::size_t k = 0; k < radios_.size(); ++k) {
            radios_[k]->setParent(this);
            labels_[k]->setParent(this);
        }
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }
    // A label's new text, or a choice shown or hidden.
    bool event(QEvent* e) override {
        // There is no QLayout here, so Qt posts this event to the parent when a child's size hint
        // or visibility changes; without the call the choices would keep their old places until
        // the next resize.
        if (e->type() == QEvent::LayoutRequest)
            arrange(width(), true);
        return QWidget::event(e);
    }

private:
    // The height the choices take at width; with apply, also places them.
    int arrange(int width, bool apply) const {
        // With a width of 200 and three items of 90, the second starts at 100 and ends at 190; the
        // third would end at 290, so it goes to y = 26 and the height is 26 + 22 = 48.
        int x = 0;
        int y = 0;
        for (std::size_t k = 0; k < radios_.size(); ++k) {
            // Only the button is asked, so a choice's button and label have to be hidden together,
            // as refresh does.
            if (radios_[k]->isHidden())
                continue;
            const int radioWidth = radios_[k]->sizeHint().width();
            const int labelWidth = labels_[k]->sizeHint().width();
            const int itemWidth = radioWidth + 4 + labelWidth;
            // An item wider than the row stays at x = 0 instead of leaving an empty row above it.
            if (x > 0 && x + itemWidth > width) {
                x = 0;
                y += kChoiceHeight + kChoiceRunGap;
            }
            if (apply) {
                radios_[k]->setGeometry(x, y, radioWidth, kChoiceHeight);
                labels_[k]->setGeometry(x + radioWidth + 4, y + 1, labelWidth, kChoiceHeight - 2);
            }
            x += itemWidth + kChoiceGap;
        }
        // One row is counted even when no choice is shown.
        return y + kChoiceHeight;
    }

    std::array<QRadioButton*, 3> radios_;
    std::array<MyText*, 3> labels_;
};

}  // namespace

TimestampChoicesView::TimestampChoicesView(QWidget* parent) : QWidget(parent) {
    const BrandColor& c = BrandColor::instance();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        Section& s = sections_[i];
        // Position 0 is PAdES and 1 is CAdES; sectionOf in refresh relies on it.
        s.kind = i == 0 ? MySignType::pades : MySignType::cades;
        // The count with the lock icon after it, as one line.
        auto* head = new QWidget;
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(0, 0, 0, 0);
        headRow->setSpacing(0);
        s.count = new QLabel(head);
        s.count->setTextFormat(Qt::RichText);
        s.count->setFont(MyTextStyle::font(MyTextType::bodyMedium));
        headRow->addWidget(s.count);
        s.lock = new MyIcon(BrandImage::instance().lockClock, 24, c.accent, head);
        customTooltipPlus(s.lock, QString());
        headRow->addWidget(s.lock);
        headRow->addStretch(1);
        MyText::Options changeStyle;
        changeStyle.type = MyTextType::bodyMedium;
        changeStyle.maxLines = 1;
        s.change = new MyText(QString(), changeStyle);
        s.group = new QButtonGroup(this);
        for (std::size_t k = 0; k < kValues.size(); ++k) {
            auto* radio = new QRadioButton;
            QPalette radioPalette = radio->palette();
            radioPalette.setColor(QPalette::Highlight, argb(c.accent));
            radioPalette.setColor(QPalette::Base, argb(AppTheme::theme().cardColor));
            // The style draws the ring a step darker than the window colour: the theme's outline.
            radioPalette.setColor(QPalette::Window, argb(AppTheme::theme().colorScheme.outline).lighter(140));
            radio->setPalette(radioPalette);
            focusRing(radio);  // the style draws no mark of the focus; the arrows move the choice
            // The id is given explicitly because the click handler uses it as an index; ids that
            // Qt assigns itself are negative.
            s.group->addButton(radio, static_cast<int>(k));
            s.radios[k] = radio;
            MyText::Options labelStyle;
            labelStyle.type = MyTextType::bodyMedium;
            labelStyle.maxLines = 1;
            // The label does not react: only the radio button does.
            s.labels[k] = new MyText(QString(), labelStyle);
            s.labels[k]->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        MyFlexOptions grid;
        grid.runSpacing = 0;
        // The spans fill rows of 12: 6 + 6 for the count and the change text, 12 for the divider,
        // then 1 + 11, where the empty widget indents the choices.
        s.box = new MyFlex({{head, columns(6)},
                            {s.change, columns(6)},
                            {new MyDivider(kDividerHeight), columns(12)},
                            {new QWidget, columns(1)},
                            {new ChoicesWrap(s.radios, s.labels), columns(11)}},
                           grid, this);
        const MySignType kind = s.kind;
        // idClicked follows a user's click or arrow key but not setChecked, so refresh can set the
        // buttons without calling onChoice back.
        connect(s.group, &QButtonGroup::idClicked, this, [this, kind](int id) {
            if (onChoice)
                onChoice(kind, kValues[static_cast<std::size_t>(id)]);
        });
    }
}

// Expects at most one block for each kind: the height is reckoned from the number of blocks, while
// two of one kind would fill the same section.
void TimestampChoicesView::refresh(const std::vector<TimestampKindBlock>& blocks) {
    const BrandColor& c = BrandColor::instance();
    const auto sectionOf = [](const TimestampKindBlock& b) { return b.kind == MySignType::cades ? 1u : 0u; };
    // Only a section that goes hides: one hidden and shown again would hand a choice's focus on.
    std::array<bool, 2> wanted{};
    for (const TimestampKindBlock& b : blocks)
        wanted[sectionOf(b)] = true;
    for (std::size_t k = 0; k < sections_.size(); ++k)
        if (!wanted[k])
            sections_[k].box->hide();
    int shown = 0;
    for (const TimestampKindBlock& b : blocks) {
        Section& s = sections_[sectionOf(b)];
        s.count->setText(richLine(b));
        // The dark red lock would vanish on a dark card: there it takes the error role.
        s.lock->setColor(b.lockRed ? ThemeRoles::onCard(c.caution, ColorRole::error, ThemeRoles::kLargeContrast)
                                   : c.accent);
        CustomTooltip::of(s.lock)->setRichText(tooltipHtml(b.tooltip));
        s.change->setText(RichPiece{b.changeKey, {}, Emphasis::none}.text());
        s.labels[0]->setText(RichPiece{b.noneKey, {}, Emphasis::none}.text());
        // Five fields of which two have a timestamp on give labels that start with 5 here and with
        // 2 on the third choice.
        s.labels[1]->setText(QString::number(b.fields) + QLatin1Char(' ') +
                             RichPiece{b.allKey, {}, Emphasis::none}.text());
        s.labels[2]->setText(QString::number(b.tspOn) + QLatin1Char(' ') +
                             RichPiece{b.numKey, {}, Emphasis::none}.text());
        // The third choice is offered only for a mixed block; otherwise the wrap closes up as if
        // it did not exist.
        s.radios[2]->setVisible(b.mixed);
        s.labels[2]->setVisible(b.mixed);
        // An empty choice checks no radio button.
        s.group->setExclusive(false);
        for (std::size_t k = 0; k < kValues.size(); ++k) {
            const QSignalBlocker quiet(s.radios[k]);
            s.radios[k]->setChecked(kValues[k] == b.choice);
        }
        s.group->setExclusive(true);
        s.box->show();
        ++shown;
    }
    // The gap is counted after the last section too, and no blocks at all give a height of 0.
    setFixedHeight(shown * (kSectionHeight + kSectionGap));
    // Needed even when the height stays the same: going from PAdES alone to CAdES alone causes no
    // resize, yet another section has to move to the top.
    place();
}

void TimestampChoicesView::place() {
    // The sections shown, one under the other.
    int top = 0;
    for (Section& s : sections_) {
        // A hidden section takes neither height nor gap. The order is that of sections_, not of
        // the blocks passed to refresh.
        if (s.box->isHidden())
            continue;
        s.box->setGeometry(0, top, width(), kSectionHeight);
        top += kSectionHeight + kSectionGap;
    }
}

// The height comes from refresh; what this follows is the width, which the sections fill.
void TimestampChoicesView::resizeEvent(QResizeEvent*) { place(); }
