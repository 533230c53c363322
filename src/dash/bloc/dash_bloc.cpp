/*
 * Turns dashboard events into new states for the views. A change of dashboard is stored in the
 * shared SignerSettings, the shared DashMenus are rebuilt from it, and only then is a state
 * emitted. Taps and drops are logged and answered with a fresh DashboardUploadableState, which
 * carries neither card nor files.
 */
#include "dash/bloc/dash_bloc.h"

#include "core/models/signer_settings.h"
#include "dash/bloc/dash_menus.h"

namespace {

constexpr const char* kProperty = "quillora.dashBloc";

template <typename S>
std::shared_ptr<S> updated() {
    auto state = std::make_shared<S>();
    state->update();
    return state;
}

}  // namespace

DashBloc::DashBloc(QObject* parent)
    : Bloc(std::make_shared<DashboardUploadableState>(), Logger::padded(QStringLiteral("DashBloc"), 15),
           Dispatch::sequential, parent) {
    on<DashChangeEvent>(&DashBloc::onDashChange);
    on<DashUploadEvent>(&DashBloc::onUploadDocument);
    on<DashDropEvent>(&DashBloc::onDropDocument);
}

// The cast is unchecked: it holds because provide(), which stores under the same property, accepts
// a DashBloc only.
DashBloc* DashBloc::of(const QObject* object) { return static_cast<DashBloc*>(findAs(object, kProperty)); }

void DashBloc::provide(QObject* holder, DashBloc* bloc) { provideAs(holder, kProperty, bloc); }

QCoro::Task<> DashBloc::onDashChange(std::shared_ptr<const DashChangeEvent> event, Emit emit) {
    logger().fine(QStringLiteral("ON.DASH.CHANGE: ") + event->key);
    auto state = std::make_shared<DashboardUpdateState>();
    // Must precede the menu reset, which reads dashKey to mark the selected row; the emit comes
    // last so that views rebuilding on it find the new menus.
    SignerSettings::instance().dashKey = event->key;
    DashMenus::instance().reset();
    state->update();
    emit(state);
    // Makes the handler a coroutine although it awaits nothing.
    co_return;
}

QCoro::Task<> DashBloc::onUploadDocument(std::shared_ptr<const DashUploadEvent> event, Emit emit) {
    logger().fine(QStringLiteral("ON.UPLOAD.DOCUMENT: ") + dashUploadCardTypeText(event->type));
    emit(updated<DashboardUploadableState>());
    co_return;
}

QCoro::Task<> DashBloc::onDropDocument(std::shared_ptr<const DashDropEvent> event, Emit emit) {
    logger().fine(QStringLiteral("ON.DROP.DOCUMENT: ") + dashUploadCardTypeText(event->type) + QLatin1Char('|') +
                  QLatin1Char('[') + event->files.join(QStringLiteral(", ")) + QLatin1Char(']'));
    emit(updated<DashboardUploadableState>());
    co_return;
}
