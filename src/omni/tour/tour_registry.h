#pragma once

#include "omni/tour/tour.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

// The registry's entry for one target: its id, the widget it points at and its step.
struct TourTargetHandle {
    QString id;
    QPointer<QWidget> key;
    TourStepPtr step;
};

// The targets of the tours by id, one entry per id, the latest registration winning. A widget
// that has gone is never reached: its entry reads as missing.
class TourRegistry {
public:
    static TourRegistry& instance();
    static void resetInstance();

    void registerTarget(TourTargetHandle handle);
    // Removes the id's entry, whoever registered it.
    void unregister(const QString& id);
    // The live entry of id, or none (also when its widget has gone or is hidden in its window).
    std::optional<TourTargetHandle> handle(const QString& id) const;
    // The target's bounds in its window's coordinates; none when the id has no live entry or its
    // widget is not shown or has no size yet.
    std::optional<QRect> rectOf(const QString& id) const;
    // Removes the id's entry when it points at widget or at a widget that has gone.
    void unregisterTarget(const QString& id, const QWidget* widget);

private:
    QHash<QString, TourTargetHandle> entries_;
};

// Makes a widget a tour target: registers it under id with step while it lives. Calling it
// again on the same widget gives it a fresh handle, first dropping the old id when it changed.
// When the widget goes, its id is dropped unless a later widget has taken the id over: the
// views make a replacement before the one it replaces is deleted.
class TourTarget : public QObject {
    Q_OBJECT
public:
    static TourTarget* attach(QWidget* widget, const QString& id, TourStepPtr step);
    // The widget's target, or none.
    static TourTarget* of(const QWidget* widget);
    ~TourTarget() override;

    QString id() const { return id_; }
    TourStepPtr step() const { return step_; }

private:
    explicit TourTarget(QWidget* widget);
    // Compared, never reached: it may be half destroyed when this goes.
    const QWidget* owner_;
    QString id_;
    TourStepPtr step_;
};
