// Another process of the same user, as another Orlentis would be: `body`
// runs there and its answer is sent back; the process then stays until it is
// killed (still holding what it took) or ends. Gone however the test ends.
#pragma once

#include <QByteArray>
#include <functional>
#include <sys/types.h>

namespace orlentis::testing {

class Child {
public:
    Child(const std::function<QByteArray()>& body, bool stays);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    const QByteArray& answer() const { return m_answer; }
    void kill();

private:
    pid_t m_pid = -1;
    QByteArray m_answer;
};

} // namespace orlentis::testing
