#include "omni/panels/confirm/timestamp_choices_view.h"

#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>

namespace {

constexpr int kSectionHeight = 60;
constexpr std::array<ConfirmTimestamp, 3> kValues{ConfirmTimestamp::none, ConfirmTimestamp::all,
                                                  ConfirmTimestamp::choose};

QString richLine(const TimestampKindBlock& b) {
    const QString blue = argb(BrandColor::instance().primary).name();
    return RichPiece{b.numberKey1, {}, Emphasis::none}.text().toHtmlEscaped() +
           QStringLiteral("<span style=\"font-weight:700;color:%1\">%2</span>").arg(blue).arg(b.fields) +
           RichPiece{b.numberKey2, {}, Emphasis::none}.text().toHtmlEscaped() + QStringLiteral("&nbsp;&nbsp;&nbsp;");
}

QString tooltipHtml(const std::vector<RichPiece>& pieces) {
    QString html;
    for (const RichPiece& p : pieces) {
        const QString text = p.text().toHtmlEscaped();
        html += p.emphasis == Emphasis::none ? text : QStringLiteral("<b>") + text + QStringLiteral("</b>");
    }
    return QStringLiteral("<div style=\"text-align:center\">") + html + QStringLiteral("</div>");
}

}  // namespace

TimestampChoicesView::TimestampChoicesView(QWidget* parent) : QWidget(parent) {
    const BrandColor& c = BrandColor::instance();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        Section& s = sections_[i];
        s.kind = i == 0 ? MySignType::pades : MySignType::cades;
        s.box = new QWidget(this);
        s.count = new QLabel(s.box);
        s.count->setTextFormat(Qt::RichText);
        s.count->setFont(MyTextStyle::font(MyTextType::bodyMedium));
        s.lock = new MyIcon(BrandImage::instance().lockClock, 24, c.accent, s.box);
        MyText::Options changeStyle;
        changeStyle.type = MyTextType::bodyMedium;
        changeStyle.maxLines = 1;
        s.change = new MyText(QString(), changeStyle, s.box);
        auto* line = new QWidget(s.box);
        line->setObjectName(QStringLiteral("divider"));
        line->setAutoFillBackground(true);
        QPalette linePalette = line->palette();
        linePalette.setColor(QPalette::Window, argb(c.divider));
        line->setPalette(linePalette);
        s.group = new QButtonGroup(s.box);
        for (std::size_t k = 0; k < kValues.size(); ++k) {
            auto* radio = new QRadioButton(s.box);
            QPalette radioPalette = radio->palette();
            radioPalette.setColor(QPalette::Highlight, argb(c.accent));
            radioPalette.setColor(QPalette::Base, argb(c.surface));
            radio->setPalette(radioPalette);
            s.group->addButton(radio, static_cast<int>(k));
            s.radios[k] = radio;
            MyText::Options labelStyle;
            labelStyle.type = MyTextType::bodyMedium;
            labelStyle.maxLines = 1;
            // The label does not react: only the radio button does.
            s.labels[k] = new MyText(QString(), labelStyle, s.box);
            s.labels[k]->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        const MySignType kind = s.kind;
        connect(s.group, &QButtonGroup::idClicked, this, [this, kind](int id) {
            if (onChoice)
                onChoice(kind, kValues[static_cast<std::size_t>(id)]);
        });
    }
}

void TimestampChoicesView::refresh(const std::vector<TimestampKindBlock>& blocks) {
    const BrandColor& c = BrandColor::instance();
    for (Section& s : sections_)
        s.box->hide();
    int i = 0;
    for (const TimestampKindBlock& b : blocks) {
        Section& s = sections_[static_cast<std::size_t>(b.kind == MySignType::cades ? 1 : 0)];
        s.count->setText(richLine(b));
        s.lock->setColor(b.lockRed ? c.caution : c.accent);
        s.lock->setToolTip(tooltipHtml(b.tooltip));
        s.change->setText(RichPiece{b.changeKey, {}, Emphasis::none}.text());
        s.labels[0]->setText(RichPiece{b.noneKey, {}, Emphasis::none}.text());
        s.labels[1]->setText(QString::number(b.fields) + QLatin1Char(' ') +
                             RichPiece{b.allKey, {}, Emphasis::none}.text());
        s.labels[2]->setText(QString::number(b.tspOn) + QLatin1Char(' ') +
                             RichPiece{b.numKey, {}, Emphasis::none}.text());
        s.radios[2]->setVisible(b.mixed);
        s.labels[2]->setVisible(b.mixed);
        for (std::size_t k = 0; k < kValues.size(); ++k) {
            const QSignalBlocker quiet(s.radios[k]);
            s.radios[k]->setChecked(kValues[k] == b.choice);
        }
        if (b.choice == ConfirmTimestamp::empty) {
            s.group->setExclusive(false);
            for (auto* r : s.radios)
                r->setChecked(false);
            s.group->setExclusive(true);
        }
        s.box->setProperty("top", i * kSectionHeight);
        s.box->show();
        ++i;
    }
    setFixedHeight(i * kSectionHeight);
    resizeEvent(nullptr);
}

void TimestampChoicesView::layoutSection(Section& s, int top) {
    const int w = width();
    const double column = w / 12.0;
    s.box->setGeometry(0, top, w, kSectionHeight);
    const int half = static_cast<int>(column * 6);
    const QSize countSize = s.count->sizeHint();
    s.count->setGeometry(0, 2, std::min(countSize.width(), half - 28), 24);
    s.lock->setGeometry(s.count->geometry().right() + 1, 2, 24, 24);
    s.change->setGeometry(half, 5, w - half, 20);
    s.box->findChild<QWidget*>(QStringLiteral("divider"))->setGeometry(0, 29, w, 1);
    // One empty column, then the choices in a wrapping row: 10 apart, 4 between rows.
    const int left = static_cast<int>(column);
    int x = left;
    int y = 33;
    for (std::size_t k = 0; k < s.radios.size(); ++k) {
        if (!s.radios[k]->isVisibleTo(s.box))
            continue;
        const QSize r = s.radios[k]->sizeHint();
        const int labelWidth = s.labels[k]->sizeHint().width();
        const int itemWidth = r.width() + 4 + labelWidth;
        if (x > left && x + itemWidth > w) {
            x = left;
            y += 22 + 4;
        }
        s.radios[k]->setGeometry(x, y, r.width(), 22);
        s.labels[k]->setGeometry(x + r.width() + 4, y + 1, labelWidth, 20);
        x += itemWidth + 10;
    }
}

void TimestampChoicesView::resizeEvent(QResizeEvent*) {
    for (Section& s : sections_) {
        if (s.box->isVisibleTo(this))
            layoutSection(s, s.box->property("top").toInt());
    }
}
