/*
 * Derives from the shared context what other parts need: a copied test setup, a set of field
 * addresses for the worker, and the settings of the frame's variant.
 */
#include "appcontext.h"

#include "settings/settingsfile.h"
#include "settings/settingsvariant.h"

void clearRequestList(AppContext &context)
{
    // This deletes the entries but leaves their pointers in the list, so the clear must follow.
    qDeleteAll(context.requestList);
    context.requestList.clear();
}

TestSetup testSetupOf(const AppContext &c)
{
    // Channel counts, intervals and limits are copied out of the context, so call this again after
    // they change.
    TestSetup setup;
    FrameLayout &f = setup.frame;
    f.pvn = c.PVN;
    f.family5 = c.family5Device;
    f.xChannels = c.XDataLen;
    f.yChannels = c.YDataLen;
    f.xInterval = c.XInterval;
    f.yInterval = c.YInterval;
    // The configuration block holds the channels per board at 32 (X) and 40 (Y).
    std::copy_n(c.configBlock.begin() + 32, kBoardsPerAxis, f.xBoards.begin());
    std::copy_n(c.configBlock.begin() + 40, kBoardsPerAxis, f.yBoards.begin());
    TestLimits &l = setup.limits;
    l.thresholds = c.thresholds;
    l.tValues = c.tValues;
    l.edgeADC = c.edgeADC;
    l.minAgc = c.settings.MinAGCValue;
    l.maxAgc = c.settings.MaxAGCValue;
    l.groupChecks = c.groupChecksEnabled;
    return setup;
}

void loadSettingsVariant(AppContext &context)
{
    if (!context.settingsFile)
        return;
    // The family flag and identity must already be set. Kind and path go in before load, which
    // uses both to read or repair the file.
    const SettingsVariant variant = SettingsVariant::forDevice(context.family5Device, context.identityText);
    context.settingsFile->setKind(variant.kind);
    context.settingsFile->setPath(SettingsFile::pathInCurrentDirectory(variant.fileName));
    context.settings = context.settingsFile->load();
}

ReaderLink readerLinkOf(AppContext &context)
{
    // These are addresses of the context's own fields, so the context must outlive the link.
    return {&context.devices, &context.PVN, &context.family2Device, &context.family5Device,
            &context.mainTestRunning, &context.currentView, &context.frameConsumed};
}
