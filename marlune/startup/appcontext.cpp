#include "appcontext.h"

void clearRequestList(AppContext &context)
{
    qDeleteAll(context.requestList);
    context.requestList.clear();
}
