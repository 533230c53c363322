#include "omni/view/web_page.h"

#include "core/locale_service.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/view/multidoc_viewers.h"

#include <QLabel>
#include <QVBoxLayout>

WebPage::WebPage(QWidget* parent) : QWidget(parent) {
    OmniServices::setDefaultViewer(&MultidocViewers::instance());
    bloc_ = new OmniBloc(nullptr, this);
    OmniBloc::provide(this, bloc_);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(LocaleService::instance().translate(QStringLiteral("app.page.workspace")), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
}

WebPage::~WebPage() { bloc_->close(); }
