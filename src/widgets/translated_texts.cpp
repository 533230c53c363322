/*
 * Keeps a list of setters, each of which looks up its key in LocaleService and writes the result
 * to one control. The text() and placeholder() overloads wrap their control in such a setter and
 * pass it to add(), which runs it and stores it; apply() runs them all again in the order added.
 */
#include "widgets/translated_texts.h"

#include "core/locale_service.h"
#include "widgets/my_text.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

namespace {

QString translated(const char* key) { return LocaleService::instance().translate(QString::fromLatin1(key)); }

}  // namespace

// A setter whose owner is gone stays in the list and does nothing.
void TranslatedTexts::add(QObject* owner, std::function<void()> set) {
    // The setter runs only while what it writes to lives.
    auto guarded = [owner = QPointer<QObject>(owner), set = std::move(set)] {
        if (owner)
            set();
    };
    // Must run before the move below, which empties the captured function.
    guarded();
    setters_.push_back(std::move(guarded));
}

MyText* TranslatedTexts::text(MyText* label, const char* key) {
    add(label, [label, key] { label->setText(translated(key)); });
    return label;
}

MyText* TranslatedTexts::text(MyText* label, const char* key, std::function<QStringList()> params) {
    add(label, [label, key, params = std::move(params)] {
        label->setText(LocaleService::instance().translateParams(QString::fromLatin1(key), params()));
    });
    return label;
}

QLineEdit* TranslatedTexts::placeholder(QLineEdit* field, const char* key) {
    add(field, [field, key] { field->setPlaceholderText(translated(key)); });
    return field;
}

QAbstractButton* TranslatedTexts::text(QAbstractButton* button, const char* key) {
    add(button, [button, key] { button->setText(translated(key)); });
    return button;
}

void TranslatedTexts::apply() const {
    for (const auto& set : setters_)
        set();
}
