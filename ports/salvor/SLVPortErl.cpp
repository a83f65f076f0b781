#include "ports/salvor/SLVPortErl.h"

#include <boost/make_shared.hpp>

#include "ports/salvor/SalvorSettings.h"

salvor::SalvageLimits SLVPortErl::s_limits;

boost::shared_ptr<IBuilder> SLVPortErl::createBuilder()
{
    m_builder = boost::make_shared<Builder<SLVPortErl>>(shared_from_this());
    m_builder->build(&SLVPortErl::xinflate, "inflate");
    return m_builder;
}

std::vector<char> SLVPortErl::xinflate(std::vector<char>& data)
{
    try {
        return salvor::salvageInflate(data, s_limits);
    } catch (const salvor::OutputTooLarge& e) {
        throw PortException("toolarge", e.what());
    }
}

void SLVPortErl::settings(Utils::SettingsTable& table) { salvor::addSettings(table, s_limits); }
