// The number a countdown shows at the moment; the bubble follows it.
#pragma once

#include <QObject>

namespace orlentis {

class CountdownState : public QObject {
    Q_OBJECT

public:
    explicit CountdownState(int value = 0, QObject* parent = nullptr)
        : QObject(parent)
        , m_value(value)
    {
    }

    int value() const { return m_value; }
    // Storing the number already shown notifies nobody.
    void setValue(int value)
    {
        if (m_value == value)
            return;
        m_value = value;
        emit valueChanged();
    }

signals:
    void valueChanged();

private:
    int m_value;
};

} // namespace orlentis
