#pragma once
// Statements on the companies table.
#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "storage/database.hpp"
#include "storage/records.hpp"

namespace velmarind {

// Seeded into an empty companies table; protected from deletion by this name alone.
inline constexpr const char* kStarterCompanyName = "Tessaly Supply";
inline constexpr const char* kEmptyCompanyNameText = "Enter a company name.";
inline constexpr const char* kCompanyHasOpenCallText = "Stop Duri Vizide before deleting the company of the running call.";

// Ascending id.
Result<std::vector<CompanyRecord>> select_companies(Database& db);

// Stores name and description as given, with the company's settings row. A
// failed settings insert leaves the company row in place (no transaction).
Result<CompanyRecord> insert_company(Database& db, const Clock& clock, const std::string& name,
                                     const std::string& description);

// The caller trims the name and refuses an empty one before taking the lock;
// the description is trimmed here. An id matching no company changes nothing.
Status update_company(Database& db, std::int64_t id, const std::string& trimmed_name,
                      const std::string& description);

// Deletes with cascades unless the company is named exactly like the starter;
// refused with kCompanyHasOpenCallText while one of its calls is open.
Status delete_company(Database& db, std::int64_t id);

}  // namespace velmarind
