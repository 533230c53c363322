#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The text of one input. The form keeps it, so typed text survives the views' rebuilds; a view
// binds its line edit to it both ways.
class TextController : public QObject {
    Q_OBJECT
public:
    QString text() const { return text_; }
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);

private:
    QString text_;
};

// A length rule in characters, both bounds inclusive.
struct MyLengthValidator {
    int min;
    int max;
    // Only for a present value that is required or not empty: "Longer than <min> characters",
    // "Lesser than <max> characters"; else nothing.
    std::optional<QString> validate(const std::optional<QString>& value, bool required) const;
};

// The fields of one form: a text controller and a validation per name. The state machines own
// one each (their texts outlive the pages), the views bind to it.
class MyFormValidator {
public:
    // An error text, or nothing when the value is valid.
    using Validation = std::function<std::optional<QString>(const std::optional<QString>& value)>;

    // Replaces what name had. Without a label, the name with each blank-separated word
    // capitalised is used ("textReason" gives "Textreason").
    void addField(const QString& name, std::shared_ptr<TextController> controller, bool required,
                  std::vector<MyLengthValidator> lengths, std::optional<QString> label = std::nullopt);
    // Nothing for an unknown name.
    std::shared_ptr<TextController> getController(const QString& name) const;
    Validation getValidation(const QString& name) const;

    // The key of the form that shows the fields.
    QString formKey;

private:
    std::map<QString, std::shared_ptr<TextController>> controllers_;
    std::map<QString, Validation> validators_;
};
