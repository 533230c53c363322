#pragma once

#include "omni/bloc/timestamp_choice_model.h"

#include <QWidget>

#include <array>
#include <functional>

class MyFlex;
class MyIcon;
class MyText;
class QButtonGroup;
class QLabel;
class QRadioButton;

// The timestamp block of the OTP confirmation: for PAdES, then CAdES, a section on the 12-column
// grid with the count of fields and the quota's lock icon, the heading of the choices, a divider
// and, after one empty column, the choices none, all and (when the fields differ) choose. A thin
// view of TimestampChoiceModel's blocks; a choice goes to onChoice.
class TimestampChoicesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSectionHeight = 60;

    explicit TimestampChoicesView(QWidget* parent = nullptr);

    std::function<void(MySignType, ConfirmTimestamp)> onChoice;

    void refresh(const std::vector<TimestampKindBlock>& blocks);

    struct Section {
        MyFlex* box = nullptr;
        QLabel* count = nullptr;
        MyIcon* lock = nullptr;
        MyText* change = nullptr;
        std::array<QRadioButton*, 3> radios{};  // none, all, choose
        std::array<MyText*, 3> labels{};
        QButtonGroup* group = nullptr;
        MySignType kind = MySignType::pades;
    };
    const Section& section(int i) const { return sections_[static_cast<std::size_t>(i)]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::array<Section, 2> sections_;
};
