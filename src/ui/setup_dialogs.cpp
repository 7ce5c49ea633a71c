/*
 * Builds the Setup, IP Configuration, Remote Configuration, SNTP Server and Serial Number dialogs
 * as Qt views over models in the setup namespace. SetupDialog passes each click to its SetupModel
 * and redraws its controls from it. A timer, switched through refresh_timer, repeats refreshes,
 * and a /dev watcher rebuilds the port list. RemoteConfigDialog reads the unit once in its
 * constructor, fills its controls from the model's form and sends the edited form back through
 * apply; AppConfigHost lets the model read and change the app's settings and link. SntpDialog
 * resolves a host on a separate thread and takes the answer back on the GUI thread.
 */
#include "ui/setup_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "core/text.h"
#include "platform/resolve.h"
#include "platform/serial_ports.h"
#include "shell/settings.h"

namespace murivel::ui {
namespace {

// UTF-8 conversions between Qt strings and the std strings the setup models use.
QString q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
std::string s(const QString& t) {
  return t.toStdString();
}

// A hidden red label; show_errors reveals it next to invalid fields.
QLabel* error_label(QWidget* parent) {
  auto* l = new QLabel("Error", parent);
  l->setStyleSheet("color: red");
  l->setVisible(false);
  return l;
}

// Timeout in milliseconds for the SNTP host lookup.
constexpr int kResolveMs = 5000;

}  // namespace

// ---------------------------------------------------------------- Setup

SetupDialog::SetupDialog(shell::AppState& app, link::Link& link, Hooks hooks, QWidget* parent)
    : QDialog(parent), app_(app), link_(link), hooks_(std::move(hooks)) {
  setWindowTitle(" Setup IP");
  // The model is given this dialog by reference and a port list built from the saved COM port
  // setting.
  model_ = std::make_unique<setup::SetupModel>(app_, link_, *this,
                                               setup::port_list(app_.settings.com_port));
  auto* layout = new QVBoxLayout(this);

  auto* port_box = new QGroupBox("COM &Port", this);
  auto* port_layout = new QVBoxLayout(port_box);
  ports_ = new QComboBox(port_box);
  ports_->setEditable(true);  // a device path may be typed
  // NoInsert keeps typed text out of the list; a typed path is taken only on Return, through
  // typed_device.
  ports_->setInsertPolicy(QComboBox::NoInsert);
  ports_->setToolTip("Choose a port, or type a device path such as /dev/ttyUSB0 and press Return");
  port_layout->addWidget(ports_);
  port_note_ = new QLabel(port_box);
  port_note_->setWordWrap(true);
  port_layout->addWidget(port_note_);
  layout->addWidget(port_box);

  auto* units_row = new QHBoxLayout;
  auto* installed_box = new QGroupBox("Installed Units", this);
  auto* installed_layout = new QVBoxLayout(installed_box);
  auto* primary_box = new QGroupBox("Primary Unit ID", this);
  auto* primary_layout = new QVBoxLayout(primary_box);
  auto* primary_group = new QButtonGroup(this);
  for (int u = 0; u < 4; ++u) {
    installed_[u] = new QCheckBox(QString("Unit %1").arg(u), installed_box);
    installed_layout->addWidget(installed_[u]);
    // Connected to clicked rather than toggled: setChecked in redraw does not emit clicked, so
    // refreshing the boxes never writes back to the model.
    connect(installed_[u], &QCheckBox::clicked, this,
            [this, u](bool on) { model_->set_installed(u, on); });
    primary_[u] = new QRadioButton(QString("Unit &%1").arg(u), primary_box);
    primary_group->addButton(primary_[u], u);
    primary_layout->addWidget(primary_[u]);
    connect(primary_[u], &QRadioButton::clicked, this, [this, u] { model_->set_primary(u); });
  }
  units_row->addWidget(installed_box);
  units_row->addWidget(primary_box);

  auto* link_box = new QGroupBox("Link", this);
  auto* link_layout = new QVBoxLayout(link_box);
  local_ = new QRadioButton("&Local (RS-232)", link_box);
  remote_ = new QRadioButton("&Remote (TCP/IP)", link_box);
  link_layout->addWidget(local_);
  link_layout->addWidget(remote_);
  auto* configure = new QPushButton("Configure &IP", link_box);
  link_layout->addWidget(configure);
  units_row->addWidget(link_box);
  layout->addLayout(units_row);

  auto* actions = new QHBoxLayout;
  auto* set_id = new QPushButton("&Set Unit ID", this);
  auto* automatic = new QPushButton("&Auto", this);
  auto* save = new QPushButton("Sa&ve settings", this);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  // No button becomes the default by taking focus; OK alone is the default and answers Return.
  for (auto* b : {set_id, automatic, save, ok}) {
    b->setAutoDefault(false);
    actions->addWidget(b);
  }
  ok->setAutoDefault(true);
  layout->addLayout(actions);

  refresh_ = new QTimer(this);
  refresh_->setInterval(setup::kRefreshMs);
  // Each tick refreshes the model and ticks the Primary Unit buttons from the model's primary, not
  // from the app's current unit.
  connect(refresh_, &QTimer::timeout, this, [this] {
    model_->refresh();
    redraw(model_->primary());
  });

  // A plugged or pulled USB adapter changes /dev; the list follows.
  devices_ = new QFileSystemWatcher(QStringList{"/dev"}, this);
  // The token is compared on each /dev change, so only a change in the set of serial devices
  // rebuilds the port list.
  devices_token_ = platform::serial_devices_token();
  connect(devices_, &QFileSystemWatcher::directoryChanged, this, [this] {
    const auto token = platform::serial_devices_token();
    if (token == devices_token_) return;
    devices_token_ = token;
    model_->set_ports(setup::port_list(app_.settings.com_port));
    fill_ports();
  });

  // activated fires only for a user's choice, not for setCurrentIndex in fill_ports, so refilling
  // the list does not select a port again.
  connect(ports_, QOverload<int>::of(&QComboBox::activated), this, &SetupDialog::port_chosen);
  // Return in the port field takes the typed path; it must not also press OK.
  ports_->lineEdit()->installEventFilter(this);
  connect(local_, &QRadioButton::clicked, this, [this] {
    model_->local();
    redraw();
  });
  connect(remote_, &QRadioButton::clicked, this, [this] {
    // A failed connection has put its own text on the message line.
    model_->remote();
    redraw();
  });
  connect(configure, &QPushButton::clicked, this, &SetupDialog::configure_ip);
  connect(set_id, &QPushButton::clicked, this, [this] { model_->set_unit_id(); });
  // The presence poll becomes the idle job only when the model accepts the Auto request.
  connect(automatic, &QPushButton::clicked, this, [this] {
    if (model_->start_auto() && hooks_.set_idle_job)
      hooks_.set_idle_job(shell::IdleJob::kPresencePoll);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    std::string error;
    // A failed save that gives no text shows no box.
    if (!model_->save(&error) && !error.empty()) QMessageBox::warning(this, " Save", q(error));
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // The chosen port is applied before accepting. Cancel and close skip this, though done still
    // closes the model.
    model_->apply_port();
    accept();
  });

  fill_ports();
  redraw();
}

SetupDialog::~SetupDialog() = default;

void SetupDialog::fill_ports() {
  ports_->clear();
  for (const auto& e : model_->ports()) {
    // Each item carries the model's port index as its data.
    ports_->addItem(q(e.label), e.index);
    if (!e.usable) {
      // Shown so the user learns why, but not choosable.
      ports_->setItemData(ports_->count() - 1, QVariant(0), Qt::UserRole - 1);
    }
  }
  ports_->setCurrentIndex(model_->selected_port());
  // The note shows the model's own port problem if there is one, else the first entry's problem
  // prefixed with its device. With neither, the note is hidden.
  std::string notes = model_->port_problem();
  for (const auto& e : model_->ports())
    if (notes.empty() && !e.problem.empty()) notes = e.device + ": " + e.problem;
  port_note_->setText(q(notes));
  port_note_->setVisible(!notes.empty());
}

bool SetupDialog::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the key, so the dialog never sees the Return and its default button
  // stays unpressed.
  if (watched == ports_->lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      typed_device();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void SetupDialog::port_chosen(int row) {
  model_->select_port(row);
  fill_ports();
}

void SetupDialog::typed_device() {
  // The typed text is trimmed, and blank input does nothing. A rejected path puts the selection
  // back on the model's port and shows the model's error in the note.
  const std::string path = s(ports_->currentText().trimmed());
  if (path.empty()) return;
  if (auto st = model_->select_device(path); !st) {
    ports_->setCurrentIndex(model_->selected_port());
    port_note_->setText(q(st.error));
    port_note_->setVisible(true);
    return;
  }
  fill_ports();
}

void SetupDialog::redraw() { redraw(app_.current_unit()); }

// Only this overload ticks Primary Unit from a unit other than the app's current unit; the refresh
// timer passes the model's primary.
void SetupDialog::redraw(int checked_unit) {
  for (int u = 0; u < 4; ++u) {
    installed_[u]->setChecked(model_->installed(u));
    primary_[u]->setChecked(u == checked_unit);
  }
  (model_->tcp_choice() ? remote_ : local_)->setChecked(true);
}

void SetupDialog::configure_ip() {
  IpConfigDialog dialog(app_.settings, link_, this);
  dialog.exec();
  // The model is told once the IP dialog has closed, whether it was accepted or cancelled.
  model_->ip_configured();
  redraw();
}

void SetupDialog::presence_finished() {
  redraw();
}

void SetupDialog::link_closed(bool tcp_mode_was_set) {
  model_->link_closed(tcp_mode_was_set);
  redraw();
}

// Every way of closing passes through done, so the model is closed alike on OK, Cancel, Escape and
// the window's close button.
void SetupDialog::done(int result) {
  model_->close();
  QDialog::done(result);
}

void SetupDialog::warn(std::string_view title, std::string_view text) {
  QMessageBox::warning(this, q(title), q(text));
}

bool SetupDialog::ask(std::string_view title, std::string_view text) {
  // Only the save question gets a question icon and defaults to Yes. Any other question is a
  // warning that defaults to No, so Return declines it.
  const bool save = title == setup::kSaveTitle;
  QMessageBox box(save ? QMessageBox::Question : QMessageBox::Warning, q(title), q(text),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(save ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void SetupDialog::link_field_changed() {
  if (hooks_.link_field) hooks_.link_field();
}

void SetupDialog::refresh_timer(bool on) {
  if (on)
    refresh_->start();
  else
    refresh_->stop();
}

// ---------------------------------------------------------------- IP Configuration

IpConfigDialog::IpConfigDialog(shell::Settings& settings, link::Link& link, QWidget* parent)
    : QDialog(parent), settings_(settings), link_(link) {
  setWindowTitle("IP Configuration");
  // The fields start from the settings as ip_config_form presents them.
  const setup::IpConfigForm form = setup::ip_config_form(settings_);
  auto* grid = new QGridLayout(this);
  address_ = new QLineEdit(q(form.address), this);
  port_ = new QLineEdit(q(form.port), this);
  port_->setMaxLength(5);
  // At most five digits can be typed; the value's range is not checked here.
  port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port_));
  secret_ = new QLineEdit(q(form.secret), this);
  secret_->setMaxLength(16);
  // The secret is hidden except while it is being edited, and is capped at 16 characters.
  secret_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
  const std::pair<const char*, QLineEdit*> rows[] = {
      {"IP &Address", address_}, {"TCP &Port", port_}, {"Shared &secret", secret_}};
  int row = 0;
  // Each caption's mnemonic moves focus to its field through the buddy link.
  for (const auto& [caption, field] : rows) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row++, 1);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, row, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &IpConfigDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &IpConfigDialog::reject);
}

void IpConfigDialog::accept() {
  const setup::IpConfigForm form{s(address_->text()), s(port_->text()), s(secret_->text())};
  // When the form is rejected, the error is shown and the dialog stays open with the entries kept.
  if (auto st = setup::apply_ip_config(form, settings_, link_); !st) {
    QMessageBox::critical(this, q(setup::kTcpConfigTitle), q(st.error));
    return;
  }
  QDialog::accept();
}

// ---------------------------------------------------------------- Remote Configuration

bool AppConfigHost::ask(std::string_view title, std::string_view text) {
  return QMessageBox::question(parent_, q(title), q(text), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

setup::RemoteLink AppConfigHost::remote_link() const {
  // The remote link is made of the saved address, TCP port and key.
  return {app_.settings.address, app_.settings.tcp, app_.settings.key};
}

// The settings and the live link take the new server at once. It is written to disk only when the
// app persists settings; otherwise a default Status is returned.
Status AppConfigHost::adopt_remote_link(const setup::RemoteLink& l) {
  app_.settings.address = l.address;
  app_.settings.tcp = l.port;
  app_.settings.key = l.key;
  link_.set_server(l.address, l.port, l.key);
  if (!app_.persist_settings) return {};
  return shell::save_settings(app_.settings);
}

void AppConfigHost::set_shared_secret(const std::string& key) {
  app_.settings.key = key;
  // Only the key changes; the link is set again with the saved address and port.
  link_.set_server(app_.settings.address, app_.settings.tcp, key);
}

void AppConfigHost::set_current_unit(int unit) {
  app_.set_current_unit(unit);
}

RemoteConfigDialog::RemoteConfigDialog(UnitPort& port, setup::ConfigHost& host,
                                       shell::AppState& app, Download download, QWidget* parent)
    : QDialog(parent),
      model_(
          port, host, app.current_unit(),
          {app.settings.unit[0], app.settings.unit[1], app.settings.unit[2], app.settings.unit[3]},
          app.settings.master),
      app_(app),
      download_(std::move(download)) {
  // The model starts from the app's current unit, its four saved unit settings and the master
  // setting.
  setWindowTitle("Remote Configuration");
  auto* grid = new QGridLayout(this);
  int row = 0;

  auto* mac_label = new QLabel("&MAC Address", this);
  auto* mac_row = new QHBoxLayout;
  // Six fields of up to two hex digits, each at least as wide as three W's.
  const QRegularExpression hex2("[0-9a-fA-F]{0,2}");
  for (int i = 0; i < 6; ++i) {
    mac_[i] = new QLineEdit(this);
    mac_[i]->setMaxLength(2);
    mac_[i]->setValidator(new QRegularExpressionValidator(hex2, mac_[i]));
    mac_[i]->setMinimumWidth(fontMetrics().horizontalAdvance("WWW"));
    mac_row->addWidget(mac_[i]);
  }
  mac_label->setBuddy(mac_[0]);
  auto* serial = new QPushButton("Set MAC from Serial &Number", this);
  mac_row->addWidget(serial);
  mac_error_ = error_label(this);
  mac_row->addWidget(mac_error_);
  grid->addWidget(mac_label, row, 0);
  grid->addLayout(mac_row, row++, 1, 1, 3);

  dhcp_ = new QCheckBox("Enable &DCHP  ", this);
  grid->addWidget(dhcp_, row++, 1);

  host_ = address_field("&Host Address", row++, grid, &actual_host_);
  netmask_ = address_field("Ne&tmask", row++, grid, &actual_netmask_);
  gateway_ = address_field("Default &Gateway", row++, grid, &actual_gateway_);
  auto* sntp_button = new QPushButton("SNTP Ser&ver", this);
  sntp_ = new QLineEdit(this);
  actual_sntp_ = new QLabel(this);
  grid->addWidget(sntp_button, row, 0);
  grid->addWidget(sntp_, row, 1);
  grid->addWidget(actual_sntp_, row++, 2);
  dns_ = address_field("DNS Se&rver", row++, grid, &actual_dns_);
  address_error_ = error_label(this);
  grid->addWidget(address_error_, row++, 1);

  state_ = new QLabel(this);
  auto* state_box = new QGroupBox("Actual I/F state", this);
  (new QVBoxLayout(state_box))->addWidget(state_);
  grid->addWidget(state_box, row++, 0, 1, 4);

  auto text_field = [&](const QString& caption, QPushButton* update) {
    auto* label = new QLabel(caption, this);
    auto* field = new QLineEdit(this);
    field->setMaxLength(static_cast<int>(setup::cfg::kTextMax));
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    if (update) grid->addWidget(update, row, 2);
    ++row;
    return field;
  };
  auto* fpga_update = new QPushButton("&Update", this);
  auto* system_update = new QPushButton("U&pdate", this);
  fpga_ = text_field("&FPGA File", fpga_update);
  system_ = text_field("S&ystem code", system_update);
  secret_ = text_field("Shared &Secret", nullptr);
  text_error_ = error_label(this);
  // The text error label goes in column 2 of the Shared Secret row, the one text row without an
  // Update button.
  grid->addWidget(text_error_, row - 1, 2);

  auto* zone_label = new QLabel("Time &zone Offset", this);
  time_zone_ = new QLineEdit(this);
  time_zone_->setMaxLength(6);
  zone_label->setBuddy(time_zone_);
  auto* pc_zone = new QPushButton("P&C Zone", this);
  zone_error_ = error_label(this);
  auto* zone_row = new QHBoxLayout;
  zone_row->addWidget(time_zone_);
  zone_row->addWidget(pc_zone);
  zone_row->addWidget(zone_error_);
  grid->addWidget(zone_label, row, 0);
  grid->addLayout(zone_row, row++, 1, 1, 3);

  auto* id_label = new QLabel("Unit &ID", this);
  unit_id_ = new QLineEdit(this);
  unit_id_->setMaxLength(1);
  id_label->setBuddy(unit_id_);
  unit_error_ = error_label(this);
  auto* id_row = new QHBoxLayout;
  id_row->addWidget(unit_id_);
  id_row->addWidget(unit_error_);
  grid->addWidget(id_label, row, 0);
  grid->addLayout(id_row, row++, 1);

  auto* services = new QGroupBox("Services", this);
  auto* services_row = new QHBoxLayout(services);
  http_ = new QCheckBox("HTTP", services);
  telnet_ = new QCheckBox("Telnet", services);
  xtcp_ = new QCheckBox("XTCP", services);
  tftp_ = new QCheckBox("TFTP", services);
  for (auto* b : {http_, telnet_, xtcp_, tftp_}) services_row->addWidget(b);
  grid->addWidget(services, row++, 0, 1, 4);

  auto* units_box = new QGroupBox("Unit", this);
  auto* units_row = new QHBoxLayout(units_box);
  for (int u = 0; u < 4; ++u) {
    units_[u] = new QRadioButton(QString::number(u), units_box);
    units_row->addWidget(units_[u]);
    connect(units_[u], &QRadioButton::clicked, this, [this, u] { choose_unit(u); });
  }
  grid->addWidget(units_box, row++, 0, 1, 4);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, row++, 0, 1, 4);
  connect(buttons, &QDialogButtonBox::accepted, this, &RemoteConfigDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RemoteConfigDialog::reject);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] {
    if (!apply()) return;
    // After a successful apply the unit is read again, and the controls are refilled from that
    // fresh record.
    if (auto st = model_.reread(); !st)
      QMessageBox::critical(this, q(setup::kReadTitle), q(st.error));
    else
      fill();
  });
  connect(serial, &QPushButton::clicked, this, &RemoteConfigDialog::serial_number);
  connect(sntp_button, &QPushButton::clicked, this, &RemoteConfigDialog::sntp_server);
  connect(pc_zone, &QPushButton::clicked, this, &RemoteConfigDialog::pc_zone);
  connect(fpga_update, &QPushButton::clicked, this, [this] { update_file(true); });
  connect(system_update, &QPushButton::clicked, this, [this] { update_file(false); });

  // The read comes last, after every control exists. On failure the error is parented to the
  // caller's window, and opened() stays false.
  if (auto st = model_.read(); !st) {
    QMessageBox::critical(parent, q(setup::kReadTitle), q(st.error));
    return;
  }
  opened_ = true;
  fill();
}

QLineEdit* RemoteConfigDialog::address_field(const QString& caption, int row, QGridLayout* grid,
                                             QLabel** actual) {
  auto* label = new QLabel(caption, this);
  auto* field = new QLineEdit(this);
  // Digits and dots up to 15 characters, the length of 255.255.255.255.
  field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]{0,15}"), field));
  label->setBuddy(field);
  *actual = new QLabel(this);
  grid->addWidget(label, row, 0);
  grid->addWidget(field, row, 1);
  grid->addWidget(*actual, row, 2);
  return field;
}

void RemoteConfigDialog::fill() {
  const setup::ConfigForm& f = model_.form();
  for (int i = 0; i < 6; ++i) mac_[i]->setText(q(f.mac[i]));
  dhcp_->setChecked(f.dhcp);
  host_->setText(q(f.host));
  netmask_->setText(q(f.netmask));
  gateway_->setText(q(f.gateway));
  sntp_->setText(q(f.sntp));
  dns_->setText(q(f.dns));
  fpga_->setText(q(f.fpga));
  system_->setText(q(f.system));
  secret_->setText(q(f.secret));
  // One character is typed; a longer stored id (255 from erased flash) is shown
  // whole, so it is never cut into a different id.
  unit_id_->setMaxLength(std::max<int>(1, static_cast<int>(f.unit_id.size())));
  unit_id_->setText(q(f.unit_id));
  time_zone_->setText(q(f.time_zone));
  http_->setChecked(f.http);
  http_->setEnabled(f.http_switchable);
  telnet_->setChecked(f.telnet);
  telnet_->setEnabled(f.telnet_switchable);
  xtcp_->setChecked(f.xtcp);
  tftp_->setChecked(f.tftp);
  // With no interface state, the state box is hidden and every actual-value label is blank.
  const auto& state = model_.interface_state();
  state_->setText(state ? q(setup::interface_state_text(*state)) : QString());
  state_->parentWidget()->setVisible(state.has_value());
  // Member pointers pair each actual label with its Ipv4 field in InterfaceState, so one loop
  // fills all five labels.
  const std::pair<QLabel*, setup::Ipv4 setup::InterfaceState::*> actual[] = {
      {actual_host_, &setup::InterfaceState::host},
      {actual_netmask_, &setup::InterfaceState::netmask},
      {actual_gateway_, &setup::InterfaceState::gateway},
      {actual_sntp_, &setup::InterfaceState::sntp},
      {actual_dns_, &setup::InterfaceState::dns}};
  for (const auto& [label, member] : actual)
    label->setText(state ? q(setup::ipv4_text((*state).*member)) : QString());
  // The unit buttons follow the model: each is enabled as the model reports, and only the model's
  // unit is checked.
  const auto enabled = model_.unit_buttons();
  for (int u = 0; u < 4; ++u) {
    units_[u]->setEnabled(enabled[u]);
    units_[u]->setChecked(u == model_.unit());
  }
  // An empty list hides every error label after a refill.
  show_errors({});
}

setup::ConfigForm RemoteConfigDialog::form() const {
  // Starting from the model's form keeps any field without a control at the model's value.
  setup::ConfigForm f = model_.form();
  for (int i = 0; i < 6; ++i) f.mac[i] = s(mac_[i]->text());
  f.dhcp = dhcp_->isChecked();
  f.host = s(host_->text());
  f.netmask = s(netmask_->text());
  f.gateway = s(gateway_->text());
  f.sntp = s(sntp_->text());
  f.dns = s(dns_->text());
  f.fpga = s(fpga_->text());
  f.system = s(system_->text());
  f.secret = s(secret_->text());
  f.unit_id = s(unit_id_->text());
  f.time_zone = s(time_zone_->text());
  f.http = http_->isChecked();
  f.telnet = telnet_->isChecked();
  f.xtcp = xtcp_->isChecked();
  f.tftp = tftp_->isChecked();
  return f;
}

void RemoteConfigDialog::show_errors(const std::vector<setup::Field>& errors) {
  using setup::Field;
  // True when any of the given fields is among the errors. Several fields share one label; the
  // five address fields all light address_error_.
  auto has = [&](std::initializer_list<Field> fields) {
    for (Field f : fields)
      if (std::find(errors.begin(), errors.end(), f) != errors.end()) return true;
    return false;
  };
  mac_error_->setVisible(has({Field::kMac}));
  zone_error_->setVisible(has({Field::kTimeZone}));
  unit_error_->setVisible(has({Field::kUnitId}));
  address_error_->setVisible(
      has({Field::kHost, Field::kNetmask, Field::kGateway, Field::kSntp, Field::kDns}));
  text_error_->setVisible(has({Field::kFpga, Field::kSystem, Field::kSecret}));
}

bool RemoteConfigDialog::apply() {
  // After a unit button whose read failed the controls show the previous unit.
  if (!model_.has_record()) {
    QMessageBox::critical(this, q(setup::kReadTitle), q(setup::kReadFailed));
    return false;
  }
  // Field errors keep the dialog as it is. A failed status after a valid apply only brings a
  // warning, and apply still returns true.
  auto result = model_.apply(form());
  show_errors(result.errors);
  if (!result.errors.empty()) return false;
  if (!result.status) QMessageBox::warning(this, q(setup::kAdoptTitle), q(result.status.error));
  return true;
}

void RemoteConfigDialog::restore_unit() {
  // OK and Cancel both set the app's current unit back to the unit the model opened with.
  app_.set_current_unit(model_.opening_unit());
}

void RemoteConfigDialog::accept() {
  // A failed apply leaves the dialog open.
  if (!apply()) return;
  restore_unit();
  QDialog::accept();
}

void RemoteConfigDialog::reject() {
  restore_unit();
  QDialog::reject();
}

void RemoteConfigDialog::choose_unit(int unit) {
  // After a failed read the controls are not refilled, and the error is shown.
  if (auto st = model_.choose_unit(unit); !st) {
    QMessageBox::critical(this, q(setup::kReadTitle), q(st.error));
    return;
  }
  fill();
}

void RemoteConfigDialog::pc_zone() {
  // Fills the zone field with the PC's UTC offset in minutes, formatted by pc_zone_text.
  time_zone_->setText(q(setup::pc_zone_text(setup::local_utc_offset_minutes())));
}

void RemoteConfigDialog::sntp_server() {
  SntpDialog dialog(this);
  // Cancel, or an address of 0, leaves the SNTP field as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.address() == 0) return;
  sntp_->setText(q(setup::ipv4_text(setup::ipv4_from_network(dialog.address()))));
}

void RemoteConfigDialog::serial_number() {
  std::array<std::string, 6> mac;
  for (int i = 0; i < 6; ++i) mac[i] = s(mac_[i]->text());
  // The serial dialog opens on the serial derived from the MAC fields as typed. If mac_from_serial
  // gives nothing back, the fields stay unchanged.
  SerialNumberDialog dialog(setup::serial_from_mac(mac), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (const auto fields = setup::mac_from_serial(dialog.serial()))
    for (int i = 0; i < 6; ++i) mac_[i]->setText(q((*fields)[i]));
}

void RemoteConfigDialog::update_file(bool fpga) {
  // Without a download callback the Update buttons do nothing.
  if (!download_) return;
  const auto name =
      fpga ? download_("FPGA code update", {{"FPGA Code", "*.xsvf"}, {"All files", "*.*"}})
           : download_("System Code update", {{"Binary Code", "*.bin"}, {"All files", "*.*"}});
  // The field changes only when a non-empty name comes back.
  if (name && !name->empty()) (fpga ? fpga_ : system_)->setText(q(*name));
}

// ---------------------------------------------------------------- SNTP Server

SntpDialog::SntpDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(" SNTP Server");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      new QLabel("Populate the SNTP server IP address from the selected source.", this));
  pool_ = new QRadioButton(QString("&Public NTP pool (%1)").arg(kPoolHost), this);
  vendor_ = new QRadioButton(QString("&Operating system time service (%1)").arg(kVendorHost), this);
  // The operating system service is the source chosen at first.
  vendor_->setChecked(true);
  layout->addWidget(pool_);
  layout->addWidget(vendor_);
  status_ = new QLabel(this);
  layout->addWidget(status_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &SntpDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SntpDialog::reject);
}

void SntpDialog::accept() {
  // A second OK during a lookup is ignored, and the OK button stays disabled until the answer
  // arrives.
  if (resolving_) return;
  resolving_ = true;
  ok_->setEnabled(false);
  status_->setText("Resolving ...");
  const std::string host = pool_->isChecked() ? kPoolHost : kVendorHost;
  // The lookup runs on a thread of its own and is given up after kResolveMs;
  // the window keeps answering meanwhile.
  QPointer<SntpDialog> self(this);
  // The thread captures only the host string and a QPointer. It sends the result back to the GUI
  // thread as a queued call on the application object.
  std::thread([self, host] {
    const std::uint32_t address = platform::resolve_ipv4(host, kResolveMs);
    QMetaObject::invokeMethod(
        qApp,
        [self, address] {
          // If the dialog was destroyed in the meantime, the answer is dropped. Otherwise
          // QDialog::accept is called directly, bypassing this override and its resolving_ guard.
          if (!self) return;
          self->address_ = address;
          self->resolving_ = false;
          self->QDialog::accept();
        },
        Qt::QueuedConnection);
  }).detach();
}

// ---------------------------------------------------------------- Serial Number

SerialNumberDialog::SerialNumberDialog(int serial, QWidget* parent) : QDialog(parent) {
  setWindowTitle(" Serial Number");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("&Serial Number", this);
  field_ = new QLineEdit(QString::number(serial), this);
  // Up to five digits can be typed; the range is checked on OK.
  field_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), field_));
  label->setBuddy(field_);
  error_ = new QLabel(q(setup::kSerialRangeError), this);
  error_->setStyleSheet("color: red");
  error_->setVisible(false);
  layout->addWidget(label);
  layout->addWidget(field_);
  layout->addWidget(error_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &SerialNumberDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SerialNumberDialog::reject);
}

void SerialNumberDialog::accept() {
  // The dialog accepts only text that parses to a number from 1 to kSerialMax. Otherwise the range
  // error appears and the dialog stays open.
  const auto n = parse_number<int>(s(field_->text()), 1, setup::kSerialMax);
  if (!n) {
    error_->setVisible(true);
    return;
  }
  serial_ = *n;
  QDialog::accept();
}

}  // namespace murivel::ui
