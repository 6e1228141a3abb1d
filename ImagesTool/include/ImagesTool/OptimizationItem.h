// One file of an optimize run, shared by the page's result list and the
// running batch: waiting, running, done with its result, or failed.
#pragma once

#include "ImageOps/ImageOptimization.h"

#include <QObject>
#include <QUuid>
#include <variant>

namespace orlentis {

class OptimizationItem : public QObject {
    Q_OBJECT

public:
    struct Waiting {
        bool operator==(const Waiting&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Done {
        ImageOptimization::Result result;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Waiting, Running, Done, Failed>;

    explicit OptimizationItem(QString input, QObject* parent = nullptr);

    QUuid id() const { return m_id; }
    const QString& input() const { return m_input; }
    const State& state() const { return m_state; }
    // Main thread only; equal states are stored silently.
    void setState(const State& state);

signals:
    void stateChanged();

private:
    const QUuid m_id;
    const QString m_input;
    State m_state = Waiting {};
};

} // namespace orlentis
