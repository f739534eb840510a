// The start-up benchmark's anchor: a plain widgets program that shows one window of the
// login window's size with the same kind of text on it (two Chinese labels, two line edits,
// a button), and reports its start-up like the client does.

#include "base/startupprobe.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(332, 458);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("手机号"), &window));
    auto* phone = new QLineEdit(&window);
    phone->setPlaceholderText(QStringLiteral("请输入手机号"));
    layout->addWidget(phone);
    layout->addWidget(new QLabel(QStringLiteral("密码"), &window));
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    layout->addWidget(new QPushButton(QStringLiteral("登录"), &window));
    VX::StartupProbe::watch(&window);
    window.show();
    return app.exec();
}
