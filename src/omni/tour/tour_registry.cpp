/*
 * Keeps one entry per target id in a process-wide registry and ties each entry's life to its
 * widget. TourTarget::attach writes the entries, and the TourTarget it makes is a child of the
 * widget, so destroying the widget takes the entry out. Lookups go through handle and rectOf,
 * which filter out entries whose widget cannot be pointed at.
 */
#include "omni/tour/tour_registry.h"

namespace {

TourRegistry*& registry() {
    static TourRegistry* instance = nullptr;
    return instance;
}

}  // namespace

const std::shared_ptr<const SpotlightShape>& SpotlightShape::rounded() {
    static const auto shape = std::make_shared<const SpotlightShape>(SpotlightShape{8.0});
    return shape;
}

TourRegistry& TourRegistry::instance() {
    if (!registry())
        registry() = new TourRegistry;
    return *registry();
}

// References taken from instance() before this call dangle after it; entries are not carried over
// to the new registry.
void TourRegistry::resetInstance() {
    delete registry();
    registry() = new TourRegistry;
}

void TourRegistry::registerTarget(TourTargetHandle handle) {
    // Copied first, since the same call moves handle into the map.
    const QString id = handle.id;
    entries_.insert(id, std::move(handle));
}

void TourRegistry::unregister(const QString& id) { entries_.remove(id); }

std::optional<TourTargetHandle> TourRegistry::handle(const QString& id) const {
    const auto it = entries_.constFind(id);
    if (it == entries_.constEnd() || it->key.isNull())
        return std::nullopt;
    // A widget hidden by itself or by a hidden panel stands for one that is not there: the
    // views keep what they hide instead of deleting it.
    QWidget* widget = it->key.data();
    // A hidden window does not count here, since isVisibleTo looks only below it; rectOf adds
    // isVisible for that case.
    if (widget != widget->window() && !widget->isVisibleTo(widget->window()))
        return std::nullopt;
    return *it;
}

std::optional<QRect> TourRegistry::rectOf(const QString& id) const {
    const auto entry = handle(id);
    if (!entry)
        return std::nullopt;
    QWidget* widget = entry->key.data();
    QWidget* window = widget->window();
    if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0 || !window)
        return std::nullopt;
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

void TourRegistry::unregisterTarget(const QString& id, const QWidget* widget) {
    const auto it = entries_.constFind(id);
    // An entry that another live widget has taken over stays; one with a null key has no owner
    // left and may go.
    if (it != entries_.constEnd() && (it->key.isNull() || it->key.data() == widget))
        entries_.remove(id);
}

TourTarget::TourTarget(QWidget* widget) : QObject(widget), owner_(widget) {
    setObjectName(QStringLiteral("TourTarget"));
}

// Deleted with its widget.
TourTarget::~TourTarget() { TourRegistry::instance().unregisterTarget(id_, owner_); }

TourTarget* TourTarget::of(const QWidget* widget) {
    return widget ? widget->findChild<TourTarget*>(QStringLiteral("TourTarget"), Qt::FindDirectChildrenOnly) : nullptr;
}

TourTarget* TourTarget::attach(QWidget* widget, const QString& id, TourStepPtr step) {
    TourTarget* target = of(widget);
    TourRegistry& registry = TourRegistry::instance();
    if (!target) {
        target = new TourTarget(widget);
    } else if (target->id_ != id) {
        // The old id goes only if its entry is still this widget's; with an unchanged id the
        // registration below replaces the entry.
        registry.unregisterTarget(target->id_, widget);
    }
    target->id_ = id;
    target->step_ = step;
    registry.registerTarget({id, widget, std::move(step)});
    return target;
}
