/*
 * Registers the store's components with the class registry, so that scene descriptions can create
 * them and set their published properties. Each Register call gives a class name, its parent's
 * name and a factory. TDataSet, TStoreDataSet and TStoreDBDataSet get nullptr instead of a
 * factory, so they only carry properties. Each property binds a name to a lambda that either
 * assigns a public field or calls a setter. Names passed to Ignored are read from the description
 * and dropped.
 */
#include "StoreClasses.h"

#include "runtime/forms.h"
#include "runtime/reader.h"

namespace sauno {

void RegisterStoreClasses() {
  using namespace describe;
  ClassRegistry& r = ClassRegistry::Instance();

  // SessionName goes through its setter, while the other session properties are assigned straight
  // to public fields, with nothing checked at read time.
  ClassInfo& session = r.Register("TStoreSession", "TComponent", [](TComponent* o) { return new TStoreSession(o); });
  String<TStoreSession>(session, "SessionName", [](TStoreSession& s, const std::string& v) { s.SetSessionName(v); });
  Bool<TStoreSession>(session, "KeepConnections", [](TStoreSession& s, bool v) { s.KeepConnections = v; });
  Bool<TStoreSession>(session, "ForceBufferFlush", [](TStoreSession& s, bool v) { s.ForceBufferFlush = v; });
  Bool<TStoreSession>(session, "StrictChangeDetection",
                      [](TStoreSession& s, bool v) { s.StrictChangeDetection = v; });
  // Integer properties arrive as int64_t and are narrowed to the int fields with static_cast.
  Integer<TStoreSession>(session, "LockRetryCount",
                         [](TStoreSession& s, int64_t v) { s.LockRetryCount = static_cast<int>(v); });
  Integer<TStoreSession>(session, "LockWaitTime",
                         [](TStoreSession& s, int64_t v) { s.LockWaitTime = static_cast<int>(v); });
  String<TStoreSession>(session, "PrivateDir", [](TStoreSession& s, const std::string& v) { s.PrivateDir = v; });
  Bool<TStoreSession>(session, "AutoSessionName", [](TStoreSession& s, bool v) { s.AutoSessionName = v; });
  Integer<TStoreSession>(session, "ProgressSteps",
                         [](TStoreSession& s, int64_t v) { s.ProgressSteps = static_cast<int>(v); });
  // Enumerated properties use the general Property form to get the raw value. Enumeration turns
  // the identifier into the enum, given the property name and the identifiers it accepts.
  Property<TStoreSession>(session, "LockProtocol", [](TStoreSession& s, const PropValue& v, TReader&) {
    s.LockProtocol = Enumeration<store::TLockProtocol>(v, "LockProtocol", {"lpPessimistic", "lpOptimistic"});
  });
  Property<TStoreSession>(session, "SessionType", [](TStoreSession& s, const PropValue& v, TReader&) {
    s.SessionType = Enumeration<TSessionType>(v, "SessionType", {"stLocal", "stRemote"});
  });
  // RemoteType is read as an identifier, not as a string.
  Ident<TStoreSession>(session, "RemoteType", [](TStoreSession& s, const std::string& v) { s.RemoteType = v; });
  String<TStoreSession>(session, "RemoteHost", [](TStoreSession& s, const std::string& v) { s.RemoteHost = v; });
  String<TStoreSession>(session, "RemoteAddress", [](TStoreSession& s, const std::string& v) { s.RemoteAddress = v; });
  Integer<TStoreSession>(session, "RemotePort",
                         [](TStoreSession& s, int64_t v) { s.RemotePort = static_cast<int>(v); });
  String<TStoreSession>(session, "RemoteService", [](TStoreSession& s, const std::string& v) { s.RemoteService = v; });
  Bool<TStoreSession>(session, "RemoteTrace", [](TStoreSession& s, bool v) { s.RemoteTrace = v; });
  String<TStoreSession>(session, "RemoteUser", [](TStoreSession& s, const std::string& v) { s.RemoteUser = v; });
  String<TStoreSession>(session, "RemotePassword",
                        [](TStoreSession& s, const std::string& v) { s.RemotePassword = v; });
  // Handlers of remote sessions and encrypted tables, which this store never makes: read, not bound.
  Ignored(session, {"EngineVersion", "OnRemoteLogin", "OnRemoteTrace", "OnPassword", "OnStartup"});

  ClassInfo& db = r.Register("TStoreDatabase", "TComponent", [](TComponent* o) { return new TStoreDatabase(o); });
  String<TStoreDatabase>(db, "DatabaseName", [](TStoreDatabase& d, const std::string& v) { d.SetDatabaseName(v); });
  String<TStoreDatabase>(db, "Directory", [](TStoreDatabase& d, const std::string& v) { d.SetDirectory(v); });
  String<TStoreDatabase>(db, "SessionName", [](TStoreDatabase& d, const std::string& v) { d.SetSessionName(v); });
  Bool<TStoreDatabase>(db, "Connected", [](TStoreDatabase& d, bool v) { d.SetConnected(v); });
  Bool<TStoreDatabase>(db, "KeepConnection", [](TStoreDatabase& d, bool v) { d.KeepConnection = v; });
  Bool<TStoreDatabase>(db, "HandleShared", [](TStoreDatabase& d, bool v) { d.HandleShared = v; });
  String<TStoreDatabase>(db, "RemoteDatabase", [](TStoreDatabase& d, const std::string& v) { d.RemoteDatabase = v; });
  // BeforeConnect names a handler. AsIdent reads the value as an identifier, and the form being
  // read, reached through FormOf(reader), resolves that identifier to a notify handler.
  Property<TStoreDatabase>(db, "BeforeConnect", [](TStoreDatabase& d, const PropValue& v, TReader& reader) {
    d.BeforeConnect = FormOf(reader).NotifyHandler(v.AsIdent("BeforeConnect"));
  });
  Ignored(db, {"EngineVersion"});  // read-only: writing it has no effect

  ClassInfo& source = r.Register("TDataSource", "TComponent", [](TComponent* o) { return new TDataSource(o); });
  // The DataSet reference hands a TDataSet* to SetDataSet, which also adds the source to that
  // dataset's Sources and tells its links.
  Reference<TDataSource, TDataSet>(source, "DataSet", [](TDataSource& s, TDataSet* d) { s.SetDataSet(d); });

  // There is no factory here because TDataSet has pure virtual members, so only its event
  // properties are registered.
  ClassInfo& dataset = r.Register("TDataSet", "TComponent", nullptr);
  // Every event in TDataSet::Events() becomes a property of the same name. The lambda copies the
  // name and the member pointer, because the loop's bindings end with the loop while the lambda is
  // kept. It assigns through the member pointer, so one lambda body serves all the events.
  for (const auto& [name, member] : TDataSet::Events())
    Property<TDataSet>(dataset, name, [name = name, member = member](TDataSet& d, const PropValue& v, TReader& reader) {
      d.*member = FormOf(reader).NotifyHandler(v.AsIdent(name));
    });

  // TStoreDataSet and TStoreDBDataSet are abstract as well, since OpenCursor is pure, so they get
  // no factory either. Each one is registered after its parent.
  ClassInfo& storeDataSet = r.Register("TStoreDataSet", "TDataSet", nullptr);
  Bool<TStoreDataSet>(storeDataSet, "AutoDisplayLabels", [](TStoreDataSet& t, bool v) { t.AutoDisplayLabels = v; });
  Bool<TStoreDataSet>(storeDataSet, "CopyOnAppend", [](TStoreDataSet& t, bool v) { t.CopyOnAppend = v; });
  Ignored(storeDataSet, {"EngineVersion"});

  ClassInfo& dbDataSet = r.Register("TStoreDBDataSet", "TStoreDataSet", nullptr);
  String<TStoreDBDataSet>(dbDataSet, "DatabaseName", [](TStoreDBDataSet& t, const std::string& v) { t.DatabaseName = v; });
  String<TStoreDBDataSet>(dbDataSet, "SessionName", [](TStoreDBDataSet& t, const std::string& v) { t.SessionName = v; });

  // TStoreTable is the only class in the dataset chain that has a factory.
  ClassInfo& table = r.Register("TStoreTable", "TStoreDBDataSet", [](TComponent* o) { return new TStoreTable(o); });
  // Active goes through SetActive. While the component is loading, SetActive only records the
  // value until Loaded, so the table does not open partway through the read.
  Bool<TStoreTable>(table, "Active", [](TStoreTable& t, bool v) { t.SetActive(v); });
  Bool<TStoreTable>(table, "Exclusive", [](TStoreTable& t, bool v) { t.Exclusive = v; });
  Bool<TStoreTable>(table, "ReadOnly", [](TStoreTable& t, bool v) { t.ReadOnly = v; });
  String<TStoreTable>(table, "TableName", [](TStoreTable& t, const std::string& v) { t.TableName = v; });
  String<TStoreTable>(table, "IndexName", [](TStoreTable& t, const std::string& v) { t.IndexName = v; });
  String<TStoreTable>(table, "IndexFieldNames",
                      [](TStoreTable& t, const std::string& v) { t.IndexFieldNames = v; });
  Bool<TStoreTable>(table, "StoreDefs", [](TStoreTable& t, bool v) { t.StoreDefs = v; });
  Reference<TStoreTable, TDataSource>(table, "MasterSource",
                                      [](TStoreTable& t, TDataSource* s) { t.SetMasterSource(s); });
  String<TStoreTable>(table, "MasterFields", [](TStoreTable& t, const std::string& v) { t.SetMasterFields(v); });
  // Kept with the table when StoreDefs is set; the open takes both from the table's files.
  Ignored(table, {"FieldDefs", "IndexDefs"});
}

}  // namespace sauno
