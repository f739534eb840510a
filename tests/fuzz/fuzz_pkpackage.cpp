// Contest member packages on arbitrary bytes and record lengths: a value is either refused or
// read within its bounds, and what was read writes back to the same records.

#include "kevrin/classroomwindow/gadget/pk/pkkvpackage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    // The first byte picks the record length the meta would give (signed, so 0 and below too).
    const int recordLength = int(int8_t(data[0]));
    const QByteArray value(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QVector<VX::PKUserInfo> records;
    QString problem;
    if (!VX::PKKVPackage::parse(value, recordLength, &records, &problem))
        return 0;
    const int length = recordLength <= 0 ? 7 : recordLength;
    if (length < 7 || length > 64 || records.size() > VX::PKKVPackage::kCapacity
        || records.size() * length > value.size())
        __builtin_trap();
    VX::PKKVPackage package;
    for (const VX::PKUserInfo& record : records)
        package.users.insert(record.uid, record);
    const QByteArray written = package.serialize();
    if (written.size() != package.users.size() * 7 || written.size() > VX::PKKVPackage::kBufferLength)
        __builtin_trap();
    QVector<VX::PKUserInfo> again;
    if (!VX::PKKVPackage::parse(written, 7, &again, nullptr) || again.size() != package.users.size())
        __builtin_trap();
    return 0;
}
