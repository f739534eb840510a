#pragma once

#include <QString>

#include <string>

namespace VX {

// What the client tells the service about the device it runs on.
namespace SystemInfo {

// The system type this client reports for itself: the code the service's desktop client
// sends ("sys_type" 10); the service's system-type table has no entry for Linux.
constexpr int OwnSystemType = 10;

std::string GetBrand();
// The distribution's name from os-release ("Debian GNU/Linux 12 (bookworm)"), else Qt's.
std::string GetModel();
std::string GetModelFrom(const QString& osReleasePath);
// True when a wireless interface is up.
bool GetWifiInfo();
bool GetWifiInfoFrom(const QString& netClassFolder);

} // namespace SystemInfo

// Starts the edition query on the global thread pool; its result lands in the
// process-wide edition text on the GUI thread.
void initSystemTypeString();
// The edition ("Server", "Workstation"...) from os-release; empty when it names none.
QString getSystemTypeString();
QString getSystemTypeStringFrom(const QString& osReleasePath);
void updateString(const QString& text);
// "<product type><product version><edition>", for example debian12.
QString getSystemVersionString();

QString sysTypeToString(uint type);
QString netTypeToString(int type);
QString clientTypeToString(uint type);

// Logical DPI of the primary screen over 96, computed once.
float GetScreenScaleFactor();

} // namespace VX
