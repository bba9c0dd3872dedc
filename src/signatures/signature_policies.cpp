/*
 * Keeps a fixed table of ICP-Brasil policies and derives the address of a policy's document from
 * its name. Find hands out a pointer into the table, so the result lives as long as the program
 * and the caller does not own it. GetUri then works on that row alone.
 */
#include "signatures/signature_policies.h"

#include "core/string_util.h"

#ifndef VELLUMARK_ICP_BRASIL_REPOSITORY
// A replacement must be a string literal, because GetUri joins it to the next literal at compile
// time.
#define VELLUMARK_ICP_BRASIL_REPOSITORY "http://politicas.icpbrasil.gov.br"
#endif

namespace vellumark {
namespace {

constexpr std::string_view kNamePrefix = "BR.";

// Each name starts with kNamePrefix, and GetUri cuts off that many characters without a check.
constexpr ProfilePolicy kPolicies[] = {
    {"BR.AD_RB_v1_0", PolicyLevel::kBasic, "2.16.76.1.7.1.11.1",
     "501D69B4B71FC6E57323C2C74131A9C8C62409BE378BA788DC288555611B9E58"},
    {"BR.AD_RB_v1_1", PolicyLevel::kBasic, "2.16.76.1.7.1.11.1.1",
     "44FC5816EB2D705D8C8F022A7F93B3FB49EDFAE1A7B9149EF6FAB833E9BB63F8"},
    {"BR.AD_RT_v1_0", PolicyLevel::kTime, "2.16.76.1.7.1.12.1",
     "CEFBBA0147077BD216EB04D2B25C56C3D4AC60DBBE08CDD697D2DCD0029B56E8"},
    {"BR.AD_RT_v1_1", PolicyLevel::kTime, "2.16.76.1.7.1.12.1.1",
     "FA1D44E76AD91E2F6CD471B6987E9C0F1C70D4B70DA0956E7BECF4DC792C0C1F"},
    {"BR.AD_RC_v1_1", PolicyLevel::kCompleteReferences, "2.16.76.1.7.1.13.1.1",
     "3FE5E1EEEA9F6723568DC9E2C313C0E19C817FAA923AB29B52EA76D1FB53027C"},
    {"BR.AD_RC_v1_2", PolicyLevel::kCompleteReferences, "2.16.76.1.7.1.13.1.2",
     "9F743696B821E535252C17DF754CD9379FD2D3B6870179248C64A5C80604399D"},
    {"BR.AD_RA_v1_1", PolicyLevel::kArchive, "2.16.76.1.7.1.14.1.1",
     "2AC50C5BE4CCDDE5C240A4A304F7021642841642AA0ED8B403E6C518DD9D81B6"},
    {"BR.AD_RA_v1_2", PolicyLevel::kArchive, "2.16.76.1.7.1.14.1.2",
     "1F1B8E74BE9626BC1702D40CE1C126EB1C9CAF7BADE6B1FD779C8F60E733DD7C"},
};

}  // namespace

const ProfilePolicy* ProfilePolicy::Find(std::string_view name) {
  for (const ProfilePolicy& policy : kPolicies) {
    if (EqualsNoCase(policy.name, name)) return &policy;
  }
  return nullptr;
}

// For "BR.AD_RB_v1_1" the file part is "PA_PAdES_AD_RB_v1_1.der".
ByteString ProfilePolicy::GetUri() const {
  return Concat(VELLUMARK_ICP_BRASIL_REPOSITORY "/PA_PAdES_", name.substr(kNamePrefix.size()),
                ".der");
}

}  // namespace vellumark
