{ The unit against pondrix-sim: the class waits for a stable weight and a
  confirmed tare, a callback counts readings, an absent device raises with
  the system's code, the ports are listed, and the compatibility functions
  read the same scale. tests/check.sh compares what it prints.
  Usage: scale_host DEVICE }
program scale_host;

{$IFDEF FPC}{$mode delphi}{$ENDIF}

uses SysUtils, Pondrix;

const
  DeadlineMs = 10000; { generous: waits for events, never timed }

var
  Readings: Integer = 0;

procedure Counted(Scale: PPondrixScale; Event: PPondrixScaleEvent; User: Pointer);
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
begin
  if Event^.kind = PONDRIX_EVENT_READING then InterlockedIncrement(PInteger(User)^);
end;

procedure SessionClass(const Device: string);
var
  Scale: TPondrixScale;
  Reading: TPondrixReading;
  Waited: Integer;
begin
  Scale := TPondrixScale.Create(Device);
  try
    if Scale.WaitStable(DeadlineMs, Reading) then
      WriteLn('stable: ', PondrixText(Reading.net_text), ' ', PondrixText(Reading.&unit))
    else
      WriteLn('no stable weight');
    if Scale.TareConfirmed(DeadlineMs, Reading) then
      WriteLn('tared: tare ', PondrixText(Reading.tare_text), ', net ', PondrixText(Reading.net_text))
    else
      WriteLn('the tare was not confirmed');
    WriteLn('set_callback: ', pondrix_set_callback(Scale.Handle, Counted, @Readings));
    Waited := 0;
    while (Readings < 3) and (Waited < DeadlineMs) do
    begin
      Sleep(20);
      Inc(Waited, 20);
    end;
    WriteLn('callback readings: ', Readings >= 3);
  finally
    Scale.Free;
  end;
end;

procedure AbsentDevice;
begin
  try
    TPondrixScale.Create('/nonexistent/ttyUSB0').Free;
    WriteLn('an absent device opened');
  except
    on Error: EPondrix do
      WriteLn('absent: code ', Error.Code, ', os code ', Error.OsCode, ', text ', Error.OsMessage <> '');
  end;
end;

procedure Ports;
var
  Port: TPondrixPortInfo;
begin
  for Port in PondrixListPorts do WriteLn('port: ', PondrixText(Port.device));
end;

procedure Compatibility(const Device: string);
var
  Waited: Integer;
begin
  WriteLn('open: ', OpenDevice(PAnsiChar(AnsiString(Device)), 9600));
  Waited := 0;
  while (GetStringWeight = nil) and (Waited < DeadlineMs) do
  begin
    Sleep(20);
    Inc(Waited, 20);
  end;
  WriteLn('weight: ', AnsiString(GetStringWeight), ' ', AnsiString(GetWeightUnit));
  WriteLn('close: ', CloseScale);
end;

begin
  SessionClass(ParamStr(1));
  AbsentDevice;
  Ports;
  Compatibility(ParamStr(1));
end.
