#include "auth/view/auth_page.h"

#include "core/locale_service.h"

#include <QLabel>
#include <QVBoxLayout>

AuthPage::AuthPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(LocaleService::instance().translate(QStringLiteral("app.page.login")), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
}
