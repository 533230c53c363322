#include "omni/view/web_page.h"

#include "core/locale_service.h"

#include <QLabel>
#include <QVBoxLayout>

WebPage::WebPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(LocaleService::instance().translate(QStringLiteral("app.page.workspace")), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
}
