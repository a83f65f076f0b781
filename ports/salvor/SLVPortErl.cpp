/*
 * Exposes the salvager as the port's one command and turns its two size errors into toolarge
 * replies.
 */
#include "ports/salvor/SLVPortErl.h"

#include <boost/make_shared.hpp>

#include "ports/salvor/BudgetedSalvage.h"
#include "ports/salvor/SalvorSettings.h"

salvor::SalvageLimits SLVPortErl::s_limits;

boost::shared_ptr<IBuilder> SLVPortErl::createBuilder()
{
    m_builder = boost::make_shared<Builder<SLVPortErl>>(shared_from_this());
    m_builder->build(&SLVPortErl::xinflate, "inflate");
    return m_builder;
}

namespace {

// Read from the settings before the first request, shared by all requests of the process.
salvor::OutputBudget& outputBudget(std::size_t limit)
{
    // Built on the first call with that call's limit; any limit passed on later calls is not used.
    static salvor::OutputBudget budget(limit);
    return budget;
}

}  // namespace

salvor::InflatedBytes SLVPortErl::xinflate(std::vector<char>& data)
{
    try {
        return {salvor::salvageWithinBudget(data, s_limits, outputBudget(s_limits.maxTotalOutput))};
    } catch (const salvor::OutputTooLarge& e) {
        throw PortException("toolarge", e.what());
    } catch (const salvor::OutputBeyondBudget& e) {
        throw PortException("toolarge", e.what());
    }
}

void SLVPortErl::settings(Utils::SettingsTable& table) { salvor::addSettings(table, s_limits); }
