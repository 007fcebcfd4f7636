{ Prints each record's size and field offsets as "<C struct> sizeof N" and
  "<C struct> <field> <offset>"; tests/check.sh prints the same from the
  header with the C compiler and compares. }
program layout;

{$IFDEF FPC}{$mode delphi}{$ENDIF}

uses Pondrix;

procedure Field(const Struct, Name: string; Base, At: Pointer);
begin
  WriteLn(Struct, ' ', Name, ' ', PtrUInt(At) - PtrUInt(Base));
end;

var
  Reading: TPondrixReading;
  ScaleEvent: TPondrixScaleEvent;
  Options: TPondrixOptions;
  ErrorInfo: TPondrixErrorInfo;
  Settings: TPondrixSettings;
  LineStatistics: TPondrixLineStatistics;
  PortInfo: TPondrixPortInfo;
  SaleRules: TPondrixSaleRules;

begin
  WriteLn('pondrix_reading sizeof ', SizeOf(TPondrixReading));
  Field('pondrix_reading', 'size', @Reading, @Reading.size);
  Field('pondrix_reading', 'state', @Reading, @Reading.state);
  Field('pondrix_reading', 'has_weight', @Reading, @Reading.has_weight);
  Field('pondrix_reading', 'net', @Reading, @Reading.net);
  Field('pondrix_reading', 'tare', @Reading, @Reading.tare);
  Field('pondrix_reading', 'net_text', @Reading, @Reading.net_text);
  Field('pondrix_reading', 'tare_text', @Reading, @Reading.tare_text);
  Field('pondrix_reading', 'unit', @Reading, @Reading.&unit);
  Field('pondrix_reading', 'status', @Reading, @Reading.status);
  Field('pondrix_reading', 'decimals', @Reading, @Reading.decimals);
  Field('pondrix_reading', 'zero', @Reading, @Reading.zero);
  Field('pondrix_reading', 'tared', @Reading, @Reading.tared);
  Field('pondrix_reading', 'stable', @Reading, @Reading.stable);
  Field('pondrix_reading', 'under_range', @Reading, @Reading.under_range);
  Field('pondrix_reading', 'over_range', @Reading, @Reading.over_range);
  Field('pondrix_reading', 'sequence', @Reading, @Reading.sequence);
  Field('pondrix_reading', 'age_ms', @Reading, @Reading.age_ms);
  Field('pondrix_reading', 'no_weight', @Reading, @Reading.no_weight);
  WriteLn('pondrix_scale_event sizeof ', SizeOf(TPondrixScaleEvent));
  Field('pondrix_scale_event', 'size', @ScaleEvent, @ScaleEvent.size);
  Field('pondrix_scale_event', 'kind', @ScaleEvent, @ScaleEvent.kind);
  Field('pondrix_scale_event', 'previous_state', @ScaleEvent, @ScaleEvent.previous_state);
  Field('pondrix_scale_event', 'reading', @ScaleEvent, @ScaleEvent.reading);
  WriteLn('pondrix_options sizeof ', SizeOf(TPondrixOptions));
  Field('pondrix_options', 'size', @Options, @Options.size);
  Field('pondrix_options', 'baud_rate', @Options, @Options.baud_rate);
  Field('pondrix_options', 'stale_after_ms', @Options, @Options.stale_after_ms);
  Field('pondrix_options', 'reconnect', @Options, @Options.reconnect);
  Field('pondrix_options', 'reconnect_min_ms', @Options, @Options.reconnect_min_ms);
  Field('pondrix_options', 'reconnect_max_ms', @Options, @Options.reconnect_max_ms);
  Field('pondrix_options', 'connect_timeout_ms', @Options, @Options.connect_timeout_ms);
  Field('pondrix_options', 'open_absent', @Options, @Options.open_absent);
  Field('pondrix_options', 'log_directory', @Options, @Options.log_directory);
  { @@: the variable's address; @ of a procedure variable is the procedure's. }
  Field('pondrix_options', 'callback', @Options, @@Options.callback);
  Field('pondrix_options', 'user', @Options, @Options.user);
  Field('pondrix_options', 'protocol', @Options, @Options.protocol);
  Field('pondrix_options', 'framing', @Options, @Options.framing);
  Field('pondrix_options', 'poll_interval_ms', @Options, @Options.poll_interval_ms);
  WriteLn('pondrix_error_info sizeof ', SizeOf(TPondrixErrorInfo));
  Field('pondrix_error_info', 'size', @ErrorInfo, @ErrorInfo.size);
  Field('pondrix_error_info', 'error', @ErrorInfo, @ErrorInfo.error);
  Field('pondrix_error_info', 'os_code', @ErrorInfo, @ErrorInfo.os_code);
  Field('pondrix_error_info', 'message', @ErrorInfo, @ErrorInfo.message);
  WriteLn('pondrix_settings sizeof ', SizeOf(TPondrixSettings));
  Field('pondrix_settings', 'size', @Settings, @Settings.size);
  Field('pondrix_settings', 'received', @Settings, @Settings.received);
  Field('pondrix_settings', 'decimals', @Settings, @Settings.decimals);
  Field('pondrix_settings', 'fields', @Settings, @Settings.fields);
  WriteLn('pondrix_line_statistics sizeof ', SizeOf(TPondrixLineStatistics));
  Field('pondrix_line_statistics', 'size', @LineStatistics, @LineStatistics.size);
  Field('pondrix_line_statistics', 'bytes', @LineStatistics, @LineStatistics.bytes);
  Field('pondrix_line_statistics', 'lines', @LineStatistics, @LineStatistics.lines);
  Field('pondrix_line_statistics', 'weight_lines', @LineStatistics, @LineStatistics.weight_lines);
  Field('pondrix_line_statistics', 'settings_lines', @LineStatistics, @LineStatistics.settings_lines);
  Field('pondrix_line_statistics', 'identification_lines', @LineStatistics, @LineStatistics.identification_lines);
  Field('pondrix_line_statistics', 'undecodable_lines', @LineStatistics, @LineStatistics.undecodable_lines);
  Field('pondrix_line_statistics', 'overlong_lines', @LineStatistics, @LineStatistics.overlong_lines);
  Field('pondrix_line_statistics', 'frame_errors', @LineStatistics, @LineStatistics.frame_errors);
  Field('pondrix_line_statistics', 'overrun_errors', @LineStatistics, @LineStatistics.overrun_errors);
  Field('pondrix_line_statistics', 'parity_errors', @LineStatistics, @LineStatistics.parity_errors);
  Field('pondrix_line_statistics', 'breaks', @LineStatistics, @LineStatistics.breaks);
  Field('pondrix_line_statistics', 'last_undecodable', @LineStatistics, @LineStatistics.last_undecodable);
  WriteLn('pondrix_port_info sizeof ', SizeOf(TPondrixPortInfo));
  Field('pondrix_port_info', 'size', @PortInfo, @PortInfo.size);
  Field('pondrix_port_info', 'device', @PortInfo, @PortInfo.device);
  Field('pondrix_port_info', 'port_number', @PortInfo, @PortInfo.port_number);
  Field('pondrix_port_info', 'kind', @PortInfo, @PortInfo.kind);
  Field('pondrix_port_info', 'link', @PortInfo, @PortInfo.link);
  Field('pondrix_port_info', 'system_device', @PortInfo, @PortInfo.system_device);
  Field('pondrix_port_info', 'registered', @PortInfo, @PortInfo.registered);
  Field('pondrix_port_info', 'friendly_name', @PortInfo, @PortInfo.friendly_name);
  Field('pondrix_port_info', 'usb', @PortInfo, @PortInfo.usb);
  Field('pondrix_port_info', 'usb_vendor', @PortInfo, @PortInfo.usb_vendor);
  Field('pondrix_port_info', 'usb_product', @PortInfo, @PortInfo.usb_product);
  Field('pondrix_port_info', 'serial_number', @PortInfo, @PortInfo.serial_number);
  Field('pondrix_port_info', 'manufacturer', @PortInfo, @PortInfo.manufacturer);
  Field('pondrix_port_info', 'product', @PortInfo, @PortInfo.product);
  WriteLn('pondrix_sale_rules sizeof ', SizeOf(TPondrixSaleRules));
  Field('pondrix_sale_rules', 'size', @SaleRules, @SaleRules.size);
  Field('pondrix_sale_rules', 'settle_ms', @SaleRules, @SaleRules.settle_ms);
  Field('pondrix_sale_rules', 'minimum', @SaleRules, @SaleRules.minimum);
  Field('pondrix_sale_rules', 'minimum_divisions', @SaleRules, @SaleRules.minimum_divisions);
  Field('pondrix_sale_rules', 'maximum', @SaleRules, @SaleRules.maximum);
  Field('pondrix_sale_rules', 'allow_zero', @SaleRules, @SaleRules.allow_zero);
  Field('pondrix_sale_rules', 'allow_negative', @SaleRules, @SaleRules.allow_negative);
  Field('pondrix_sale_rules', 'unit', @SaleRules, @SaleRules.&unit);
  Field('pondrix_sale_rules', 'zero_band_divisions', @SaleRules, @SaleRules.zero_band_divisions);
end.
