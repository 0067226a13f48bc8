/*
 * Defines the locale names and caches the self-close message id, even a 0.
 */
#include "sharedconstants.h"

#include "startup/x11windows.h"

const std::array<const char *, 2> kLocaleNames = {"en_US", "zh_CN"};

quint32 selfCloseMessageId()
{
    static const quint32 id = x11windows::registerMessage(kSelfCloseMessageName);
    return id;
}
