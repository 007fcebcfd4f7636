/*
 * Binds each MQTT option of the serve command to a field of the caller's arguments. Nothing is
 * opened or checked here; the parser fills the fields later, when it runs.
 */
#include "cli/mqtt_options.h"

#include "service/mqtt/mqtt_service.h"

namespace pondrix::mqtt {

// The options keep references to the fields, so the arguments must outlive the parse.
void addMqttOptions(CLI::App& serve, MqttArguments& arguments) {
  serve
      .add_option("--mqtt", arguments.url,
                  "Also publish to this MQTT broker: mqtt://HOST[:PORT] or mqtts://...")
      ->type_name("URL");
  serve.add_option("--site", arguments.site, "The site's name in the MQTT topics, e.g. gate-3")
      ->type_name("NAME");
  serve.add_option("--mqtt-prefix", arguments.prefix, "Topic prefix (default pondrix/SITE)")
      ->type_name("TOPIC");
  serve
      .add_option("--mqtt-reading-rate", arguments.readingRate,
                  "Readings a second per scale at most (default 0: every change)")
      ->type_name("N");
  serve
      .add_option("--mqtt-credentials", arguments.credentialsFile,
                  "A file with the broker user name and password on two lines")
      ->type_name("FILE");
  // An empty system path changes only the help text here, which then says that the option is
  // needed.
  serve
      .add_option("--mqtt-ca-file", arguments.caFile,
                  *kSystemCaPath ? "CA certificates for mqtts:// (default: the system's)"
                                 : "CA certificates for mqtts:// (needed: the system's are not read)")
      ->type_name("FILE");
  serve.add_option("--mqtt-cert-file", arguments.certFile, "Client certificate for mqtts://")
      ->type_name("FILE");
  serve.add_option("--mqtt-key-file", arguments.keyFile, "The client certificate's key")->type_name("FILE");
  serve.add_option("--mqtt-client-id", arguments.clientId, "MQTT client id (default pondrix-SITE)")
      ->type_name("ID");
  serve.add_flag("--mqtt-allow-calibration", arguments.allowCalibration,
                 "Take calibrate and zero-point commands over MQTT too");
  // The options stay registered without MQTT support, so they still parse. Setting a footer
  // replaces the old one, so the existing text is put in front; a footer set after this call would
  // drop the notice.
  if (!mqttAvailable()) {
    serve.footer(serve.get_footer() + "\n" +
                 "This build has no MQTT: it was built without libmosquitto, so --mqtt is refused. The Linux "
                 "packages and the Windows archive publish to MQTT.");
  }
}

}  // namespace pondrix::mqtt
