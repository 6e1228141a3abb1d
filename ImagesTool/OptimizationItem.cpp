/*
 * Holds one input's state under a fresh id and signals only when a new state differs from the old.
 */
#include "ImagesTool/OptimizationItem.h"

namespace orlentis {

OptimizationItem::OptimizationItem(QString input, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_input(std::move(input))
{
}

void OptimizationItem::setState(const State& state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace orlentis
