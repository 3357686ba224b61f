#include "net/networkcost.h"

// The GUIDs are defined here, so that no import library needs to hold them.
#include <initguid.h>
#include <netlistmgr.h>
#include <objbase.h>

std::optional<bool> windowsConnectionMetered()
{
    // COM may be set up on this thread already, in either model; only a
    // set-up of this call's own is undone.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool ownInit = SUCCEEDED(initialised);
    std::optional<bool> metered;
    INetworkCostManager *costs = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkCostManager,
                                   reinterpret_cast<void **>(&costs)))
        && costs) {
        DWORD cost = 0;
        if (SUCCEEDED(costs->GetCost(&cost, nullptr)))
            metered = (cost & (NLM_CONNECTION_COST_FIXED | NLM_CONNECTION_COST_VARIABLE)) != 0;
        costs->Release();
    }
    if (ownInit)
        CoUninitialize();
    return metered;
}
