#pragma once

#include "dash/bloc/dash_state.h"
#include "dash/bloc/dash_upload_card.h"
#include "platform/bloc/bloc.h"
#include "platform/bloc/menu_events.h"

#include <QStringList>

// A tap on an upload card.
struct DashUploadEvent final : DashEvent {
    explicit DashUploadEvent(DashUploadCardType cardType) : type(cardType) {}
    DashUploadCardType type;
};
// Files dropped on an upload card.
struct DashDropEvent final : DashEvent {
    DashDropEvent(DashUploadCardType cardType, QStringList dropped) : type(cardType), files(std::move(dropped)) {}
    DashUploadCardType type;
    QStringList files;
};

// The dashboard page's state machine: the dashboard key and the cards' taps and drops, one event
// at a time. One per dashboard page; the views below the page find it with of().
class DashBloc : public Bloc<DashStatePtr> {
    Q_OBJECT
public:
    explicit DashBloc(QObject* parent = nullptr);
    ~DashBloc() override { close(); }

    static DashBloc* of(const QObject* object);
    static void provide(QObject* holder, DashBloc* bloc);

private:
    QCoro::Task<> onDashChange(std::shared_ptr<const DashChangeEvent> event, Emit emit);
    QCoro::Task<> onUploadDocument(std::shared_ptr<const DashUploadEvent> event, Emit emit);
    QCoro::Task<> onDropDocument(std::shared_ptr<const DashDropEvent> event, Emit emit);
};
