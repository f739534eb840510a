#pragma once

#include <QMovie>

namespace VX {

// One animation shared by every row that shows it: it runs while at least one user holds it.
class FileSystemMovie : public QMovie {
    Q_OBJECT
public:
    FileSystemMovie(const QString& fileName, const QByteArray& format, QObject* parent = nullptr);

    void retain();
    void release();
    int users() const { return m_users; }

private:
    int m_users = 0;
};

} // namespace VX
