object frmNews: TfrmNews
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Infos Brelvane'
  ClientHeight = 91
  ClientWidth = 312
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  OldCreateOrder = False
  Position = poScreenCenter
  object Label1: TLabel
    Left = 5
    Top = 7
    Width = 301
    Height = 13
    Caption = 'Une nouvelle version de Brelvane est disponible.'
    Font.Name = 'MS Sans Serif'
    Font.Height = -11
    Font.Style = [fsBold]
  end
  object Label2: TLabel
    Left = 26
    Top = 27
    Width = 133
    Height = 13
    Caption = 'La version que vous utilisez:'
  end
  object lblCurVer: TLabel
    Left = 168
    Top = 27
    Width = 42
    Height = 13
    Caption = 'lblCurVer'
  end
  object Label4: TLabel
    Left = 26
    Top = 47
    Width = 112
    Height = 13
    Caption = 'La nouvelle version est:'
  end
  object lblNewVer: TLabel
    Left = 168
    Top = 47
    Width = 48
    Height = 13
    Caption = 'lblNewVer'
  end
  object Bevel1: TBevel
    Left = 1
    Top = 66
    Width = 305
    Height = 6
    Shape = bsTopLine
  end
  object Label5: TLabel
    Left = 5
    Top = 74
    Width = 163
    Height = 13
    Caption = 'Cliquez içi pour plus d''informations:'
  end
  object Label3: TLabel
    Left = 177
    Top = 74
    Width = 129
    Height = 13
    Cursor = crHandPoint
    Caption = 'http://velmarin.example'
    Font.Color = clBlue
    Font.Style = [fsUnderline]
    OnClick = Label3Click
  end
  object pfsNews: TPFormSettings
    CompanyName = 'Velmarin Software'
    SoftwareName = 'Morvik'
    SoftwareVersion = '1.0'
    RegistryRootKey = prkCurrentUser
    FormSaveOpt = [pfsLeft, pfsTop]
    SaveLocation = pslRegistry
    MRULength = 0
  end
end
