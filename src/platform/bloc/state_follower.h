#pragma once

#include "platform/bloc/bloc.h"

#include <QObject>
#include <QPointer>

#include <functional>

// How a view follows one machine. A state counts when its millis differs from the last state
// seen (the rebuild rule) and `accepts`, when given, holds for it; every state seen updates the
// last millis. Counted states refresh the view once per event-loop turn, however many came.
// The follower is a child of `owner` and dies with it.
class StateFollower : public QObject {
    Q_OBJECT
public:
    StateFollower(BlocBase* bloc, QObject* owner, std::function<void()> refresh, std::function<bool()> accepts = {});

    qint64 lastMillis() const { return lastMillis_; }

private:
    void onState();

    QPointer<BlocBase> bloc_;
    std::function<void()> refresh_;
    std::function<bool()> accepts_;
    qint64 lastMillis_;
    bool pending_ = false;
};
