#include "base/constants.h"

// Addresses seen from a second translation unit.
const void* peerClientProcessName() { return &VX::ClientProcessName; }
const void* peerVideoSuffixes() { return &VX::VideoSuffixes; }
const void* peerImageScaleMutex() { return &VX::ImageScaleMutex; }
