#pragma once

#include <QString>

namespace varnel::test {

// Validates a report file against the schemas in the tree: JUnit XML against the vendored
// tests/schemas/junit-10.xsd with xmllint, JSON against docs/findings-report.schema.json with
// python3-jsonschema. Empty when valid; otherwise what the validator said, or that it is missing.
QString junitSchemaProblem(const QString& path);
QString jsonSchemaProblem(const QString& path);

} // namespace varnel::test
