#pragma once

#include <QWidget>

class OmniBloc;

// The signing workspace page. It owns the page's workspace machine and closes it when it goes.
class WebPage : public QWidget {
    Q_OBJECT
public:
    explicit WebPage(QWidget* parent = nullptr);
    ~WebPage() override;

    OmniBloc* bloc() const { return bloc_; }

private:
    OmniBloc* bloc_;
};
