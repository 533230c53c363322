/*
 * Keeps a form's texts and rules in two maps under the same field name. addField() fills both, and
 * the stored closure checks presence first, then the length rules in order, so the first failure
 * is the only error reported. Lookups hand out the shared controller but a copy of the closure.
 */
#include "platform/bloc/my_form_validator.h"

#include <QStringList>

void TextController::setText(const QString& text) {
    // Stops the echo of a two-way binding: setting the same text again emits nothing.
    if (text == text_)
        return;
    text_ = text;
    Q_EMIT textChanged(text_);
}

std::optional<QString> MyLengthValidator::validate(const std::optional<QString>& value, bool required) const {
    // An absent value passes even when required; the closure from addField() rejects that case
    // before it gets here.
    if (!value || (!required && value->isEmpty()))
        return std::nullopt;
    // length() counts UTF-16 units, so a character outside the basic plane counts as two.
    if (value->length() < min)
        return QStringLiteral("Longer than %1 characters").arg(min);
    if (value->length() > max)
        return QStringLiteral("Lesser than %1 characters").arg(max);
    return std::nullopt;
}

namespace {

QString labelOf(const QString& name) {
    QStringList words = name.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

void MyFormValidator::addField(const QString& name, std::shared_ptr<TextController> controller, bool required,
                               std::vector<MyLengthValidator> lengths, std::optional<QString> label) {
    controllers_[name] = std::move(controller);
    validators_[name] = [name, required, lengths = std::move(lengths), label = std::move(label)](
                            const std::optional<QString>& value) mutable -> std::optional<QString> {
        // Worked out on the first call and kept in this copy of the closure, hence mutable.
        if (!label)
            label = labelOf(name);
        if (required && (!value || value->isEmpty()))
            return *label + QStringLiteral(" is required");
        for (const MyLengthValidator& length : lengths) {
            if (auto error = length.validate(value, required))
                return error;
        }
        return std::nullopt;
    };
}

std::shared_ptr<TextController> MyFormValidator::getController(const QString& name) const {
    const auto it = controllers_.find(name);
    return it == controllers_.end() ? nullptr : it->second;
}

MyFormValidator::Validation MyFormValidator::getValidation(const QString& name) const {
    const auto it = validators_.find(name);
    return it == validators_.end() ? Validation{} : it->second;
}
